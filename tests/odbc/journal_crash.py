"""Commits survive SIGKILL. A writer in a child process runs a seeded stream
of transactions over two tables (manual-commit ones of several statements,
and single auto-commit statements: inserts, updates, deletes, memo values
of several blocks, changes of indexed columns), logging each transaction's
number, synced, before it commits. The parent kills it at random moments
tuned to the commit time, reopens the tables through the driver (which undoes
an unfinished commit) and checks that each table holds the state before the
logged transaction or the state after it, that every .ndx index holds
exactly the keys of the live records in order, and that python3-dbfread
reads the same rows. It counts the kills that found a journal (a commit
under way) and fails when none did.

    journal_crash.py [kills]        the parent (200 kills unless given)
    journal_crash.py --writer DIR   the writer, started by the parent
"""
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import shutil

from dbflayout import live_records, ndx_entries

SEED = 20261223
WORDS = "abcdefghijklmnopqrstuvwxyz"


def connection_string(directory):
    return "DRIVER=FlatDbase;Database=%s" % directory


def text(rng, low, high):
    return "".join(rng.choice(WORDS) for _ in range(rng.randint(low, high)))


def transaction(number, state):
    """The statements of transaction number over state, and the state they
    make: (autocommit, [(sql, parameters)], new state). Each transaction changes one
    table, so that every table stands before or after it."""
    rng = random.Random(SEED * 1000003 + number)
    t = {int(k): list(v) for k, v in state["t"].items()}
    u = {int(k): v for k, v in state["u"].items()}
    following = state["next"]
    autocommit = rng.random() < 0.4
    statements = []
    on_t = rng.random() < 0.7
    for _ in range(1 if autocommit else rng.randint(1, 6)):
        rows = t if on_t else u
        kinds = ["insert"] * (1 if len(rows) > 120 else 4) + ["update"] * 3 + ["delete"] * 2
        if on_t:
            kinds += ["memo"] * 2
        kind = rng.choice(kinds) if rows else "insert"
        key = rng.choice(sorted(rows)) if rows else None
        if on_t and kind == "insert":
            row = [text(rng, 1, 12), rng.randint(0, 9999999), text(rng, 1, rng.choice([20, 700, 2000]))]
            statements.append(("INSERT INTO t VALUES (?, ?, %d.%02d, ?)" % (row[1] // 100, row[1] % 100),
                               [following, row[0], row[2]]))
            t[following] = row
            following += 1
        elif on_t and kind == "update":
            t[key][0], t[key][1] = text(rng, 1, 12), rng.randint(0, 9999999)
            statements.append(("UPDATE t SET name = ?, amount = %d.%02d WHERE id = ?"
                               % (t[key][1] // 100, t[key][1] % 100), [t[key][0], key]))
        elif on_t and kind == "memo":
            t[key][2] = text(rng, 1, rng.choice([20, 700, 2000]))
            statements.append(("UPDATE t SET note = ? WHERE id = ?", [t[key][2], key]))
        elif on_t:
            del t[key]
            statements.append(("DELETE FROM t WHERE id = ?", [key]))
        elif kind == "insert":
            u[following] = text(rng, 1, 10)
            statements.append(("INSERT INTO u VALUES (?, ?)", [following, u[following]]))
            following += 1
        elif kind == "update":
            u[key] = text(rng, 1, 10)
            statements.append(("UPDATE u SET v = ? WHERE k = ?", [u[key], key]))
        else:
            del u[key]
            statements.append(("DELETE FROM u WHERE k = ?", [key]))
    return autocommit, statements, {"t": t, "u": u, "next": following}


def writer(directory):
    import pyodbc
    with open(os.path.join(directory, "state.json")) as file:
        saved = json.load(file)
    number, state = saved["number"], saved["state"]
    connection = pyodbc.connect(connection_string(directory), autocommit=True)
    cursor = connection.cursor()
    log = os.open(os.path.join(directory, "writer.log"), os.O_WRONLY | os.O_APPEND | os.O_CREAT)
    while True:
        number += 1
        autocommit, statements, state = transaction(number, state)
        connection.autocommit = autocommit
        os.write(log, b"%d\n" % number)
        os.fsync(log)
        for sql, parameters in statements:
            cursor.execute(sql, *parameters)
        if not autocommit:
            connection.commit()


# --- The parent's checks -------------------------------------------------------

def fail(message):
    print("failed:", message)
    sys.exit(1)


def check_index(directory, table, index, offset, width, numeric):
    expected = []
    for number, record in live_records(os.path.join(directory, table + ".dbf")):
        raw = record[offset:offset + width]
        expected.append((float(raw.strip() or 0) if numeric else raw, number))
    expected.sort()
    try:
        entries = ndx_entries(os.path.join(directory, index))
    except ValueError as error:
        fail(str(error))
    if entries != expected:
        fail("index %s does not hold the keys of %s's live records" % (index, table))


def rows_of(state):
    t = sorted((k, v[0], "%d.%02d" % (v[1] // 100, v[1] % 100), v[2]) for k, v in state["t"].items())
    u = sorted((k, v) for k, v in state["u"].items())
    return {"t": t, "u": u}


def read_through_driver(directory):
    import pyodbc
    connection = pyodbc.connect(connection_string(directory), autocommit=True)
    cursor = connection.cursor()
    t = sorted((int(r[0]), r[1], "%.2f" % r[2], r[3]) for r in
               cursor.execute("SELECT id, name, amount, note FROM t").fetchall())
    u = sorted((int(r[0]), r[1]) for r in cursor.execute("SELECT k, v FROM u").fetchall())
    connection.close()
    return {"t": t, "u": u}


def read_with_dbfread(directory):
    import dbfread
    t = sorted((int(r["ID"]), r["NAME"], "%.2f" % r["AMOUNT"], r["NOTE"]) for r in
               dbfread.DBF(os.path.join(directory, "t.dbf"), char_decode_errors="strict"))
    u = sorted((int(r["K"]), r["V"]) for r in dbfread.DBF(os.path.join(directory, "u.dbf")))
    return {"t": t, "u": u}


def create_tables(directory):
    import pyodbc
    connection = pyodbc.connect(connection_string(directory), autocommit=True)
    cursor = connection.cursor()
    for sql in ["CREATE TABLE t (id NUMERIC(8,0), name CHAR(12), amount NUMERIC(10,2), note TEXT)",
                "CREATE UNIQUE INDEX tid ON t (id)", "CREATE INDEX tname ON t (name)",
                "CREATE TABLE u (k NUMERIC(8,0), v CHAR(10))", "CREATE INDEX uk ON u (k)"]:
        cursor.execute(sql)
    connection.close()


def save_state(directory, number, state):
    with open(os.path.join(directory, "state.json"), "w") as file:
        json.dump({"number": number, "state": state}, file)


def last_logged(directory):
    try:
        lines = open(os.path.join(directory, "writer.log"), "rb").read().split(b"\n")
    except FileNotFoundError:
        return 0
    complete = [line for line in lines[:-1] if line]
    return int(complete[-1]) if complete else 0


def main():
    kills = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    root = tempfile.mkdtemp(prefix="flatsql-journal.")
    rng = random.Random(SEED)
    try:
        directory = os.path.join(root, "data")
        os.mkdir(directory)
        create_tables(directory)
        number, state = 0, {"t": {}, "u": {}, "next": 1}
        save_state(directory, number, state)
        journals = 0
        rolled = 0
        started = time.monotonic()
        # The kill comes up to this long after the writer's first commit:
        # a few commits' time.
        window = 0.015
        for kill in range(kills):
            log = os.path.join(directory, "writer.log")
            if os.path.exists(log):
                os.remove(log)
            child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--writer", directory])
            deadline = time.monotonic() + 30
            # The writer's first commit opens the tables: the kills come
            # once it has made one.
            while last_logged(directory) <= number + 1 and child.poll() is None:
                if time.monotonic() > deadline:
                    child.kill()
                    fail("the writer logged no transaction")
                time.sleep(0.001)
            if child.poll() is not None:
                fail("the writer ended by itself (%s)" % child.returncode)
            time.sleep(rng.uniform(0, window))
            child.send_signal(signal.SIGKILL)
            if child.wait() != -signal.SIGKILL:
                fail("the writer ended by itself (%s)" % child.returncode)

            if any(os.path.exists(os.path.join(directory, name)) for name in ("t.dbj", "u.dbj")):
                journals += 1
            logged = last_logged(directory)
            before = state
            for step in range(number + 1, logged):
                before = transaction(step, before)[2]
            after = transaction(logged, before)[2]
            got = read_through_driver(directory)
            if any(os.path.exists(os.path.join(directory, name)) for name in ("t.dbj", "u.dbj")):
                fail("kill %d: a journal is left after the tables were opened" % kill)
            candidates = [(logged - 1, before), (logged, after)]
            matched = [(n, s) for n, s in candidates if rows_of(s) == got]
            if not matched:
                fail("kill %d: the tables hold neither the state before transaction %d nor after it"
                     % (kill, logged))
            # Each transaction changes one table; when it left the tables as
            # they were, both states agree, and the later one is taken.
            number, state = matched[-1]
            if number == logged - 1:
                rolled += 1
            check_index(directory, "t", "tid.ndx", 1, 8, True)
            check_index(directory, "t", "tname.ndx", 9, 12, False)
            check_index(directory, "u", "uk.ndx", 1, 8, True)
            if read_with_dbfread(directory) != got:
                fail("kill %d: python3-dbfread reads other rows than the driver" % kill)
            save_state(directory, number, state)
        elapsed = time.monotonic() - started
        print("%d kills in %.1f s: %d found a commit under way (a journal), %d left the logged "
              "transaction undone; %d transactions committed, %d rows in t, %d in u"
              % (kills, elapsed, journals, rolled, number, len(state["t"]), len(state["u"])))
        if journals == 0:
            fail("no kill landed while a commit was under way")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--writer":
        writer(sys.argv[2])
    else:
        main()
