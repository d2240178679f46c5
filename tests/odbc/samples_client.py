"""isql, pyodbc and the SQL script runner print the same rows for the
sample query over the shipped sample tables.

  samples_client.py <samples directory> <sqlrunner> <sqlfixture>

isql and pyodbc read a copy of the shipped customers.dbf; the runner makes
the table again from samples/customers.fixture and checks the rows that
isql printed, so the shipped files and their description agree too."""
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


samples, runner, fixture = sys.argv[1:4]
with tempfile.TemporaryDirectory() as work:
    data = os.path.join(work, "data")
    os.mkdir(data)
    for name in ("customers.dbf", "customers.dbt"):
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

    # isql prints NULL as nothing, as text() does; the runner says NULL.
    script = os.path.join(work, "sample.test")
    with open(script, "w") as out:
        out.write(open(os.path.join(samples, "customers.fixture")).read() + "\n")
        out.write("query %s nosort\n%s\n----\n" % ("T" * len(rows[0]), QUERY))
        for row in rows:
            for value in row:
                out.write((value or "NULL") + "\n")
    ran = subprocess.run([runner, fixture, script], capture_output=True, text=True)
    check(ran.returncode == 0, "the runner: %s%s" % (ran.stdout, ran.stderr))
print("ok")
