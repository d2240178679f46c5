"""A table made by CREATE TABLE through pyodbc reads with python3-dbfread as
the dBASE III+ table it should be: its version, its fields' types, widths
and decimals, and its memo file."""
import os
import shutil
import sys
import tempfile

import dbfread
import pyodbc


def check(condition, what):
    if not condition:
        print("failed:", what)
        sys.exit(1)


directory = tempfile.mkdtemp(prefix="flatsql-ddl.")
try:
    connection = pyodbc.connect("DRIVER=FlatDbase;Database=" + directory, autocommit=True)
    cursor = connection.cursor()
    cursor.execute("CREATE TABLE p (id INTEGER, name VARCHAR(40), price DECIMAL(10,2), note TEXT, "
                   "ok BOOLEAN, d DATE DEFAULT {d '1999-12-31'}, r DOUBLE, f FLOAT(12,3))")
    connection.close()

    table = dbfread.DBF(os.path.join(directory, "p.dbf"))
    check(table.header.dbversion == 0x83, "version: %r" % table.dbversion)
    fields = [(f.name, f.type, f.length, f.decimal_count) for f in table.fields]
    expected = [("ID", "N", 11, 0), ("NAME", "C", 40, 0), ("PRICE", "N", 10, 2), ("NOTE", "M", 10, 0),
                ("OK", "L", 1, 0), ("D", "D", 8, 0), ("R", "F", 20, 10), ("F", "F", 12, 3)]
    check(fields == expected, "fields: %r" % fields)
    check(list(table) == [], "no records")
    check(os.path.exists(os.path.join(directory, "p.dbt")), "the memo file")
finally:
    shutil.rmtree(directory, ignore_errors=True)
print("ok")
