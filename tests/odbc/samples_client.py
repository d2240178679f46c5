"""isql, pyodbc and the SQL script runner print the same rows for the
sample query over the shipped sample tables.

  samples_client.py <samples directory>

isql and pyodbc read a copy of the shipped customers.dbf; samples/make.sh
makes the table again from samples/customers.sql, and every row of it must
be a row of the shipped table, so that the shipped files and their script
agree too. The shipped customers.csv (with its customers.csvt) holds the
same table for the text driver: the sample query gives the same rows
through it."""
import os
import shutil
import subprocess
import sys
import tempfile

import pyodbc

QUERY = open(os.path.join(sys.argv[1], "sample.sql")).read().strip()


def check(condition, what):
    if not condition:
        print("failed:", what)
        sys.exit(1)


def text(value):
    return "" if value is None else str(value)


samples = sys.argv[1]
with tempfile.TemporaryDirectory() as work:
    data = os.path.join(work, "data")
    os.mkdir(data)
    for name in ("customers.dbf", "customers.dbt", "customers.csv", "customers.csvt"):
        shutil.copy(os.path.join(samples, name), data)
    connect = "DRIVER=FlatDbase;Database=" + data

    connection = pyodbc.connect(connect)
    rows = [[text(v) for v in row] for row in connection.cursor().execute(QUERY).fetchall()]
    connection.close()
    check(len(rows) >= 5, "the sample query returns rows: %r" % rows)

    isql = subprocess.run(["isql", "-k", connect, "-b", "-d|"], input=QUERY + "\n",
                          capture_output=True, text=True)
    check(isql.returncode == 0, "isql: %s%s" % (isql.stdout, isql.stderr))
    printed = [line.split("|") for line in isql.stdout.splitlines() if line]
    check(printed == rows, "isql printed\n%s\npyodbc read\n%s" % (printed, rows))

    connection = pyodbc.connect("DRIVER=FlatText;Database=" + data)
    from_text = [[text(v) for v in row] for row in connection.cursor().execute(QUERY).fetchall()]
    connection.close()
    check(from_text == rows, "customers.csv gives\n%s\ncustomers.dbf gives\n%s" % (from_text, rows))

    made = os.path.join(work, "made")
    run = subprocess.run([os.path.join(samples, "make.sh"), made], capture_output=True, text=True)
    check(run.returncode == 0, "make.sh: %s%s" % (run.stdout, run.stderr))
    tables = []
    for directory in (data, made):
        connection = pyodbc.connect("DRIVER=FlatDbase;Database=" + directory)
        tables.append([tuple(row) for row in connection.cursor().execute("SELECT * FROM customers")])
        connection.close()
    check(len(tables[0]) == 300, "the shipped table has 300 rows, not %d" % len(tables[0]))
    differ = [pair for pair in zip(*tables) if pair[0] != pair[1]]
    check(tables[0] == tables[1], "make.sh made %d rows; first differences (shipped, made): %r"
          % (len(tables[1]), differ[:3]))
print("ok")
