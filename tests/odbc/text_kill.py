"""A commit of the text driver killed at any moment (SIGKILL) leaves the
table file as it was before the commit or as the commit made it, never a
mix: a process rewrites every record of a table again and again, each
commit adding 1 to every value, and is killed at random moments; the file
must then hold all its records with one value. Each writer is killed
after its first commit, within about the time one commit takes, so that
kills fall inside commits as well as between them."""
import csv
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyodbc

ROWS = 5000
WRITER = """
import sys, pyodbc
c = pyodbc.connect("DRIVER=FlatText;Database=" + sys.argv[1], autocommit=True)
print("ready", flush=True)
while True:
    c.execute("UPDATE t SET v = v + 1")
    print("committed", flush=True)
"""


def check(condition, what):
    if not condition:
        print("failed:", what)
        sys.exit(1)


def values(path):
    with open(path, newline="") as f:
        records = list(csv.reader(f))
    check(records[0] == ["id", "v", "pad"], "header %r" % records[:1])
    check(len(records) == ROWS + 1, "%d records" % (len(records) - 1))
    return {record[1] for record in records[1:]}


directory = tempfile.mkdtemp(prefix="flatsql-kill.")
try:
    path = os.path.join(directory, "t.csv")
    with open(path, "w", newline="") as f:
        f.write("id,v,pad\r\n")
        for n in range(ROWS):
            f.write("%d,0,%s\r\n" % (n, "x" * 20))
    seen = set()
    random.seed(7)
    for round in range(12):
        writer = subprocess.Popen([sys.executable, "-c", WRITER, directory], stdout=subprocess.PIPE)
        check(writer.stdout.readline().strip() == b"ready", "the writer connected")
        started = time.monotonic()
        check(writer.stdout.readline().strip() == b"committed", "the writer committed")
        time.sleep(random.uniform(0, 1.5 * (time.monotonic() - started)))
        writer.send_signal(signal.SIGKILL)
        writer.wait()
        writer.stdout.close()
        found = values(path)
        check(len(found) == 1, "one value in every record after a kill: %r" % sorted(found)[:5])
        seen |= found
    check("0" not in seen and len(seen) > 1, "commits were made: %r" % seen)
    # A killed commit's temporary file is no table.
    tables = [t.table_name for t in pyodbc.connect("DRIVER=FlatText;Database=" + directory).cursor().tables()]
    check(tables == ["t"], "tables %r" % tables)
finally:
    shutil.rmtree(directory)
print("ok")
