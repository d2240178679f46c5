"""The flatsql client in batch mode and through a pseudo-terminal, over a
small table it makes itself in a temporary directory.

  flatsql_client.py <flatsql program>"""
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time

FLATSQL = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(target, *arguments, stdin=""):
    done = subprocess.run([FLATSQL, *arguments, target], input=stdin, capture_output=True, text=True, timeout=300)
    return done.returncode, done.stdout, done.stderr


def make_fixture(directory):
    # UTF-8 tables hold characters of any width; the wide ones take two cells.
    target = "DSN=flatdbase;CodePage=UTF-8;Database={%s}" % directory
    status, _, err = run(target, stdin="""
        CREATE TABLE t (id INTEGER, name CHAR(60), note CHAR(20));
        CREATE UNIQUE INDEX tid ON t (id);
        INSERT INTO t VALUES (1, 'Zürich', 'a,b');
        INSERT INTO t VALUES (2, '日本', 'say "hi"');
        INSERT INTO t (id, name) VALUES (3, '%s');
    """ % ("x" * 60))
    if status != 0:
        sys.exit("fixture: " + err)
    return target


def check_batch(target, directory):
    status, out, err = run(target, "-c", "SELECT id, name, note FROM t ORDER BY id")
    check(status == 0 and err == "", "query: %d %r" % (status, err))
    expected = ("ID | NAME                                             | NOTE\n"
                "---+--------------------------------------------------+---------\n"
                "1  | Zürich                                           | a,b\n"
                "2  | 日本                                             | say \"hi\"\n"
                "3  | " + "x" * 45 + "... |\n"
                "(3 rows)\n")
    check(out == expected, "aligned table:\n%s" % out)

    status, out, _ = run(target, "-csv", "-c", "SELECT id, note FROM t ORDER BY id")
    check(out == 'ID,NOTE\n1,"a,b"\n2,"say ""hi"""\n3,\n', "CSV quoting: %r" % out)

    status, out, _ = run(target, "-c", ".schema t")
    check(out == "CREATE TABLE t (\n  ID NUMERIC(11),\n  NAME CHAR(60),\n  NOTE CHAR(20)\n);\n"
                 "CREATE UNIQUE INDEX tid ON t (ID);\n", ".schema: %r" % out)

    # The plan is described, not run: a prepared statement's text of its plan.
    status, out, _ = run(target, "-c", ".plan SELECT name FROM t WHERE note = 'a,b'")
    lines = [line.strip() for line in out.splitlines()]
    check(status == 0 and "Table Access:t" in lines and "= t.NOTE a,b" in lines and "NAME" in lines,
          ".plan: %r" % out)
    status, _, err = run(target, "-c", ".plan SELECT * FROM missing")
    check(status == 1 and err.startswith("Error: SQLSTATE 42S02"), ".plan of a missing table: %r" % err)

    status, out, _ = run(directory, "-c", ".tables")
    check(status == 0 and out == "t\n", "a bare directory as the target, .tables: %r" % out)

    # A multi-line statement and a row count; the first failure stops the
    # batch with its SQLSTATE, native number and message, and exit status 1.
    status, out, err = run(target, stdin="UPDATE t\n  SET note = 'z'\n  WHERE id > 1;\n"
                                          "SELECT nothing FROM t;\nDELETE FROM t;\n")
    check(out == "2 rows changed\n", "multi-line UPDATE: %r" % out)
    check(status == 1, "exit status after a failed statement: %d" % status)
    check(re.fullmatch(r"Error: SQLSTATE 42S22 \(native \d+\): .*NOTHING.*\n", err) is not None,
          "error line: %r" % err)
    status, out, _ = run(target, "-c", "SELECT COUNT(*) FROM t")
    check("\n3\n" in out, "statements after the failure did not run: %r" % out)

    status, _, err = run(target, "-readonly", "-c", "DELETE FROM t")
    check(status == 1 and err.startswith("Error: SQLSTATE"), "a read-only connection refuses changes: %r" % err)

    with tempfile.NamedTemporaryFile("w", suffix=".sql", delete=False) as script:
        script.write(".mode tsv\nSELECT id, note\n  FROM t WHERE id = 2;\n")
    status, out, _ = run(target, "-c", ".read " + script.name)
    check(status == 0 and out == "ID\tNOTE\n2\tz\n", ".read and TSV: %r" % out)
    os.unlink(script.name)


class Terminal:
    """flatsql on a pseudo-terminal, read until an expected text appears."""

    def __init__(self, target, *arguments):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["HOME"] = tempfile.mkdtemp()
            os.execv(FLATSQL, [FLATSQL, *arguments, target])
        self.seen = ""
        self.shown = ""

    def expect(self, text, timeout=20):
        deadline = time.time() + timeout
        while text not in self.seen and time.time() < deadline:
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if ready:
                try:
                    piece = os.read(self.fd, 4096).decode("utf-8", "replace")
                except OSError:
                    break
                self.seen += piece
                self.shown += piece
        found = text in self.seen
        check(found, "terminal shows %r; it shows:\n%s" % (text, self.seen))
        self.seen = self.seen[self.seen.index(text) + len(text):] if found else ""

    def send(self, line):
        os.write(self.fd, (line + "\n").encode())

    def wait(self):
        _, status = os.waitpid(self.pid, 0)
        return os.waitstatus_to_exitcode(status)


def check_terminal(target):
    shell = Terminal(target)
    shell.expect("flatsql> ")
    shell.send("SELECT id, name FROM t")
    shell.expect("...> ")
    shell.send("  WHERE id = 1;")
    shell.expect("1  | Zürich")
    shell.expect("(1 row)")
    # An error in the interactive shell is reported and the shell goes on.
    shell.send("SELECT * FROM missing;")
    shell.expect("Error: SQLSTATE 42S02")
    shell.send(".timer on")
    shell.send("SELECT COUNT(*) FROM t;")
    shell.expect("Time: ")
    shell.send(".quit")
    status = shell.wait()
    check(status == 0, "the interactive shell exits 0 after .quit: %d" % status)


# A join of a table with itself, the table doubled until the statement
# takes more than SLOW seconds into a pipe (which never shows progress),
# so that the terminal must show the elapsed time while it runs.
SLOW_QUERY = "SELECT COUNT(*) FROM n x, n y WHERE x.a * 2 + y.a > 3"
SLOW = 1.5


def check_progress(target):
    script = "CREATE TABLE n (a INTEGER);\nINSERT INTO n VALUES (1);\n" + "INSERT INTO n SELECT a + 1 FROM n;\n" * 8
    status, _, err = run(target, stdin=script)
    check(status == 0, "256 rows: %r" % err)
    for _ in range(8):
        started = time.time()
        status, out, err = run(target, "-c", SLOW_QUERY)
        check(status == 0 and "(1 row)" in out and "running" not in out + err, "no progress into a pipe: %r" % err)
        if time.time() - started > SLOW:
            break
        run(target, "-c", "INSERT INTO n SELECT a FROM n")

    shell = Terminal(target, "-c", SLOW_QUERY)
    shell.expect("(1 row)", timeout=300)
    check("running... " in shell.shown, "elapsed time on the terminal: %r" % shell.shown)
    shell.wait()


with tempfile.TemporaryDirectory() as directory:
    target = make_fixture(directory)
    check_batch(target, directory)
    check_terminal(target)
    check_progress(target)

for failure in failures:
    print("failed:", failure)
sys.exit(1 if failures else 0)
