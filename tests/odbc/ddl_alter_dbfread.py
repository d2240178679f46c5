"""A table that ALTER TABLE has rebuilt through pyodbc reads with
python3-dbfread as the dBASE table it should be: the other columns' data,
the added and dropped fields, its memo file; its directory holds the table's
own files only, the .inf lists its indexes and keeps the added column's
default, and each .ndx file still carries its key expression. A failed
ALTER TABLE leaves all of it as it was. The connection does not scan
escapes, which ALTER TABLE's work must not depend on."""
import os
import shutil
import sys
import tempfile

import dbfread
import pyodbc

TABLE = [
    "CREATE TABLE t (id NUMERIC(4,0), name CHAR(8), d DATE, m MEMO)",
    "INSERT INTO t VALUES (1, 'one', {d '2020-01-02'}, 'memo one')",
    "INSERT INTO t VALUES (2, 'two', {d '2020-01-03'}, 'memo two')",
]


def check(condition, what):
    if not condition:
        print("failed:", what)
        sys.exit(1)


def ndx_expression(path):
    with open(path, "rb") as f:
        header = f.read(124)
    return header[24:124].split(b"\0")[0].decode("ascii").strip().upper()


directory = tempfile.mkdtemp(prefix="flatsql-alter.")
try:
    connection = pyodbc.connect("DRIVER=FlatDbase;Database=" + directory, autocommit=True)
    for statement in TABLE:
        connection.execute(statement)
    # A connection whose statements are not escape-scanned alters tables
    # too (SQL_ATTR_NOSCAN on as the statements' default).
    connection.set_attr(2, 1)
    cursor = connection.cursor()
    cursor.execute("CREATE INDEX ixname ON t (name)")
    cursor.execute("CREATE UNIQUE INDEX ixid ON t (id)")
    cursor.execute("ALTER TABLE t ADD (note CHAR(10) DEFAULT 'none', n NUMERIC(6,2))")
    cursor.execute("ALTER TABLE t DROP d")
    try:
        cursor.execute("ALTER TABLE t ADD abcdefghijkl CHAR(5)")
        check(False, "a field name of 12 bytes was accepted")
    except pyodbc.Error:
        pass
    rows = cursor.execute("SELECT id FROM t WHERE name = 'two'").fetchall()
    check([tuple(r) for r in rows] == [(2,)], "lookup by name: %r" % rows)
    connection.close()

    files = sorted(f.lower() for f in os.listdir(directory))
    check(files == ["ixid.ndx", "ixname.ndx", "t.dbf", "t.dbt", "t.inf"], "files: %r" % files)

    table = dbfread.DBF(os.path.join(directory, "t.dbf"))
    fields = [(f.name.upper(), f.type, f.length, f.decimal_count) for f in table.fields]
    check(fields == [("ID", "N", 4, 0), ("NAME", "C", 8, 0), ("M", "M", 10, 0), ("NOTE", "C", 10, 0),
                     ("N", "N", 6, 2)], "fields: %r" % fields)
    records = [tuple(r.values()) for r in table]
    # The rows already there take the added column's default.
    check(records == [(1, "one", "memo one", "none", None), (2, "two", "memo two", "none", None)],
          "records: %r" % records)

    with open(os.path.join(directory, "t.inf"), encoding="ascii") as f:
        inf = f.read().split()
    check(inf == ["[dBASE", "III]", "NDX1=ixname.ndx", "UNDX1=ixid.ndx", "[Column", "Properties]",
                  "NOTE=DEFAULT", "'none'"], "t.inf: %r" % inf)
    check(ndx_expression(os.path.join(directory, "ixname.ndx")) == "NAME", "ixname's key")
    check(ndx_expression(os.path.join(directory, "ixid.ndx")) == "ID", "ixid's key")
finally:
    shutil.rmtree(directory, ignore_errors=True)
print("ok")
