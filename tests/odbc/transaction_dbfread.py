"""Manual-commit transactions through pyodbc, checked from outside with
python3-dbfread: rows of an open transaction are not in the table files,
commit writes them, rollback never does, and a commit that fails part-way
(a row whose unique key the table already holds) leaves every table as it
was and the connection usable. A commit with nothing to apply still gives back
the record locks the transaction took, as another process finds."""
import os
import shutil
import subprocess
import sys
import tempfile

import dbfread
import pyodbc


def check(condition, what):
    if not condition:
        print("failed:", what)
        sys.exit(1)


def table_rows(directory, name, column):
    table = dbfread.DBF(os.path.join(directory, name + ".dbf"), lowernames=True)
    return sorted(int(record[column]) for record in table)


directory = tempfile.mkdtemp(prefix="flatsql-xact.")
try:
    setup = pyodbc.connect("DRIVER=FlatDbase;Database=" + directory, autocommit=True)
    cursor = setup.cursor()
    cursor.execute("CREATE TABLE good (a INTEGER)")
    cursor.execute("CREATE TABLE bad (k INTEGER)")
    cursor.execute("CREATE UNIQUE INDEX bk ON bad (k)")
    cursor.execute("INSERT INTO bad VALUES (1)")
    setup.close()

    connection = pyodbc.connect("DRIVER=FlatDbase;Database=" + directory, autocommit=False)
    cursor = connection.cursor()
    cursor.execute("INSERT INTO good VALUES (10)")
    cursor.execute("SELECT a FROM good")
    check([row[0] for row in cursor.fetchall()] == [10], "the transaction sees its own row")
    check(table_rows(directory, "good", "a") == [], "an uncommitted row is not in the file")
    connection.commit()
    check(table_rows(directory, "good", "a") == [10], "commit writes the row")

    cursor.execute("INSERT INTO good VALUES (12)")
    connection.rollback()
    check(table_rows(directory, "good", "a") == [10], "rollback writes nothing")

    # Two uncommitted rows with one unique key: the second is refused.
    cursor.execute("INSERT INTO good VALUES (11)")
    cursor.execute("INSERT INTO bad VALUES (2)")
    refused = False
    try:
        cursor.execute("INSERT INTO bad VALUES (2)")
    except pyodbc.Error as error:
        refused = "4042" in str(error)
    check(refused, "a second uncommitted row with the same unique key is refused")

    # Both tables changed; the commit of the one opened last (listed
    # first) fails at its second row, whose key the table holds, so
    # nothing of either is applied.
    cursor.execute("INSERT INTO bad VALUES (1)")
    failed = False
    try:
        connection.commit()
    except pyodbc.Error as error:
        failed = True
        check(error.args[0] == "23000", "the failed commit reports the duplicate key: %r" % (error.args,))
    check(failed, "a commit that cannot be applied fails")
    check(table_rows(directory, "good", "a") == [10], "the other table is rolled back")
    check(table_rows(directory, "bad", "k") == [1], "the failing table is as before the commit")

    # The changes are gone: the connection goes on with an empty transaction.
    cursor.execute("SELECT k FROM bad")
    check([row[0] for row in cursor.fetchall()] == [1], "no change is left after the failed commit")
    connection.commit()
    cursor.execute("INSERT INTO bad VALUES (3)")
    connection.commit()
    check(table_rows(directory, "bad", "k") == [1, 3], "the next transaction commits")

    # A row locked by FOR UPDATE OF stays locked for another process until
    # the transaction ends, even with nothing to commit.
    update = ("import pyodbc\n"
              "try:\n"
              "    c = pyodbc.connect(%r, autocommit=True)\n"
              "    c.execute(\"UPDATE bad SET k = 10 WHERE k = 3\")\n"
              "    print('changed')\n"
              "except pyodbc.Error as error:\n"
              "    print('4305' in str(error) and 'locked' or error)\n") % ("DRIVER=FlatDbase;Database=" + directory)
    cursor.execute("SELECT k FROM bad WHERE k = 3 FOR UPDATE OF k")
    check(cursor.fetchone()[0] == 3, "the row is read for update")
    other = subprocess.run([sys.executable, "-c", update], capture_output=True, text=True).stdout.strip()
    check(other == "locked", "another process finds the row locked: %s" % other)
    connection.commit()
    other = subprocess.run([sys.executable, "-c", update], capture_output=True, text=True).stdout.strip()
    check(other == "changed", "the commit released the lock: %s" % other)
    connection.close()
finally:
    shutil.rmtree(directory, ignore_errors=True)
print("ok")
