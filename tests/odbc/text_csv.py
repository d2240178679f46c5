"""The text driver through pyodbc, checked from outside with Python's csv
module: a table the driver writes reads back with the same values, in the
dialect and encoding the connection asks for; untouched records keep their
bytes through an update; a read-only connection changes nothing; only
files of the connection's extensions are tables."""
import csv
import datetime
import os
import shutil
import sys
import tempfile

import pyodbc


def check(condition, what):
    if not condition:
        print("failed:", what)
        sys.exit(1)


def connect(directory, options=""):
    return pyodbc.connect("DRIVER=FlatText;Database=%s;%s" % (directory, options), autocommit=True)


def read_csv(path, encoding="utf-8", delimiter=","):
    with open(path, newline="", encoding=encoding) as f:
        return list(csv.reader(f, delimiter=delimiter))


directory = tempfile.mkdtemp(prefix="flatsql-text.")
try:
    cursor = connect(directory).cursor()
    cursor.execute("CREATE TABLE people (id INTEGER, name VARCHAR(40), score DOUBLE, born DATE, ok BOOLEAN)")
    rows = [
        (1, 'Smith, "Jo"', 1.25, datetime.date(1990, 5, 17), True),
        (2, "two\nlines", -3.0, None, False),
        (3, "Zoë ☕", 1e-7, datetime.date(2000, 2, 29), None),
        (4, "", None, None, True),
        (5, None, 123456789.5, datetime.date(1, 1, 1), False),
    ]
    cursor.executemany("INSERT INTO people VALUES (?, ?, ?, ?, ?)", rows)
    path = os.path.join(directory, "people.csv")
    written = read_csv(path)
    check(written[0] == ["ID", "NAME", "SCORE", "BORN", "OK"], "header %r" % written[0])
    check(len(written) == 6, "five records %r" % written)
    for record, row in zip(written[1:], rows):
        check(int(record[0]) == row[0], "id %r" % record)
        check(record[1] == (row[1] or ""), "name %r for %r" % (record[1], row[1]))
        check((record[2] == "") == (row[2] is None), "score %r" % record)
        if row[2] is not None:
            check(float(record[2]) == row[2], "score %r is %r" % (record[2], row[2]))
        check(record[3] == (row[3].isoformat() if row[3] else ""), "date %r" % record)
        check(record[4] == ("" if row[4] is None else "true" if row[4] else "false"), "flag %r" % record)
    with open(os.path.join(directory, "people.csvt")) as f:
        check(f.read().strip() == '"Integer(10)","String(40)","Real","Date","Boolean"', "type file")
    fetched = cursor.execute("SELECT id, name, score, born, ok FROM people ORDER BY id").fetchall()
    check([tuple(r) for r in fetched] == rows, "read back %r" % fetched)

    # An update rewrites the changed record only: the others keep their bytes.
    with open(os.path.join(directory, "raw.csv"), "wb") as f:
        f.write(b"a,b\r\n1,  spaced  \r\n2,x\r\n3,\"quoted\"\r\n")
    cursor.execute("UPDATE raw SET b = 'y' WHERE a = 2")
    with open(os.path.join(directory, "raw.csv"), "rb") as f:
        check(f.read() == b"a,b\r\n1,  spaced  \r\n2,y\r\n3,\"quoted\"\r\n", "kept bytes")
    # Without a header, the byte order mark stays right before the first record.
    with open(os.path.join(directory, "flattext.ini"), "w") as f:
        f.write("[bare.csv]\nHeader=0\n")
    with open(os.path.join(directory, "bare.csv"), "wb") as f:
        f.write(b"\xef\xbb\xbf1,a\n2,b")
    cursor.execute("UPDATE bare SET F2 = 'z' WHERE F1 = 1")
    cursor.execute("INSERT INTO bare VALUES (3, 'c')")
    with open(os.path.join(directory, "bare.csv"), "rb") as f:
        check(f.read() == b"\xef\xbb\xbf1,z\n2,b\n3,c\n", "byte order mark kept")
    cursor.execute("DELETE FROM bare WHERE F1 = 3")
    with open(os.path.join(directory, "bare.csv"), "rb") as f:
        check(f.read() == b"\xef\xbb\xbf1,z\n2,b\n", "last record deleted")
    check(not [n for n in os.listdir(directory) if ".tmp-" in n], "no temporary file left")
    cursor.close()

    # The connection's defaults for new tables: delimiter, header, encoding.
    cursor = connect(directory, "Delimiter=semicolon;Encoding=latin1;Header=0").cursor()
    cursor.execute("CREATE TABLE euro (a INTEGER, b VARCHAR(10))")
    cursor.execute("INSERT INTO euro VALUES (1, 'café')")
    written = read_csv(os.path.join(directory, "euro.csv"), "latin-1", ";")
    check(written == [["1", "café"]], "latin-1 without header %r" % written)
    check(cursor.execute("SELECT F2 FROM euro").fetchone()[0] == "café", "read back latin-1")
    cursor.close()

    # Without syncing the commit still reaches the file.
    cursor = connect(directory, "Delimiter=semicolon;Encoding=latin1;Header=0;CommitSync=0").cursor()
    cursor.execute("UPDATE euro SET F2 = 'thé' WHERE F1 = 1")
    check(read_csv(os.path.join(directory, "euro.csv"), "latin-1", ";") == [["1", "thé"]], "unsynced commit")
    cursor.close()

    # A read-only connection changes nothing.
    cursor = connect(directory, "ReadOnly=1").cursor()
    for statement in ["INSERT INTO people (id) VALUES (9)", "DELETE FROM people", "DROP TABLE people",
                      "CREATE TABLE more (a INTEGER)"]:
        try:
            cursor.execute(statement)
            check(False, "read only: %s succeeded" % statement)
        except pyodbc.Error:
            pass
    check(cursor.execute("SELECT COUNT(*) FROM people").fetchone()[0] == 5, "read only: rows kept")
    check(not os.path.exists(os.path.join(directory, "more.csv")), "read only: no table made")
    cursor.close()

    # Only the connection's extensions name tables.
    with open(os.path.join(directory, "log.dat"), "w") as f:
        f.write("n\n1\n2\n")
    cursor = connect(directory, "Extensions=dat").cursor()
    check([t.table_name for t in cursor.tables()] == ["log"], "tables of .dat")
    check(cursor.execute("SELECT SUM(n) FROM log").fetchone()[0] == 3, "a .dat table")
    cursor.close()
    try:
        connect(directory, "Extensions=a/b")
        check(False, "a bad extension list connects")
    except pyodbc.Error as error:
        check("4406" in str(error), "bad option diagnostic: %s" % error)

    # The catalog reports the chosen types.
    cursor = connect(directory).cursor()
    columns = [(c.column_name, c.type_name) for c in cursor.columns(table="people")]
    check(columns == [("ID", "INTEGER"), ("NAME", "VARCHAR"), ("SCORE", "REAL"), ("BORN", "DATE"),
                      ("OK", "BOOLEAN")], "columns %r" % columns)
    cursor.execute("SELECT * FROM people")
    check([d[1] for d in cursor.description] == [int, str, float, datetime.date, bool], "described types")
finally:
    shutil.rmtree(directory)
print("ok")
