"""Rows put in by INSERT through pyodbc read back with python3-dbfread as
written, every NDX index of the table lists exactly the live records in key
order, and an INSERT that fails leaves the table's files byte for byte as
they were."""
import datetime
import decimal
import os
import shutil
import struct
import sys
import tempfile

import dbfread
import pyodbc


def check(condition, what):
    if not condition:
        print("failed:", what)
        sys.exit(1)


def ndx_entries(path):
    """The (key, record number) pairs of an NDX file's leaves, in tree order."""
    with open(path, "rb") as f:
        data = f.read()
    root, = struct.unpack_from("<I", data, 0)
    key_length, = struct.unpack_from("<H", data, 12)
    numeric = struct.unpack_from("<H", data, 16)[0] == 1
    entry_length, = struct.unpack_from("<H", data, 18)
    entries = []

    def walk(node):
        base = node * 512
        count, = struct.unpack_from("<H", data, base)
        first_child, = struct.unpack_from("<I", data, base + 4)
        leaf = first_child == 0
        for slot in range(count + (0 if leaf else 1)):
            at = base + 4 + slot * entry_length
            child, recno = struct.unpack_from("<II", data, at)
            if leaf:
                key = data[at + 8:at + 8 + key_length]
                entries.append((struct.unpack("<d", key)[0] if numeric else key.decode("cp437").rstrip(), recno))
            else:
                walk(child)

    walk(root)
    return entries


def files_of(directory):
    return {name: open(os.path.join(directory, name), "rb").read() for name in sorted(os.listdir(directory))}


directory = tempfile.mkdtemp(prefix="flatsql-insert.")
try:
    connection = pyodbc.connect("DRIVER=FlatDbase;Database=" + directory, autocommit=True)
    cursor = connection.cursor()
    cursor.execute("CREATE TABLE p (id INTEGER NOT NULL, name CHAR(12), price NUMERIC(7,2) DEFAULT 9.5, "
                   "note MEMO, d DATE)")
    cursor.execute("CREATE UNIQUE INDEX pid ON p (id)")
    cursor.execute("CREATE INDEX pname ON p (name)")

    rows = [(3, "cherry", decimal.Decimal("1.25"), "red", datetime.date(2021, 5, 6)),
            (1, "apple", decimal.Decimal("0.50"), None, None),
            (2, "banana", None, "yellow " * 100, datetime.date(1999, 12, 31))]
    for row in rows:
        cursor.execute("INSERT INTO p VALUES (?, ?, ?, ?, ?)", row)
        check(cursor.rowcount == 1, "row count of one INSERT: %r" % cursor.rowcount)
    cursor.execute("INSERT INTO p (name, id) VALUES ('date', 4)")
    cursor.execute("INSERT INTO p (id, name, note) SELECT id + 10, name, note FROM p WHERE id < 3")
    check(cursor.rowcount == 2, "row count of INSERT ... SELECT: %r" % cursor.rowcount)
    cursor.execute("SELECT id FROM p")
    check(cursor.rowcount == -1, "a query has no row count: %r" % cursor.rowcount)
    cursor.fetchall()

    before = files_of(directory)
    failing = [("INSERT INTO p (id, name) VALUES (?, ?)", (1, "duplicate id")),
               ("INSERT INTO p (id, name) VALUES (?, ?)", (20, "name too long")),
               ("INSERT INTO p (id, price) VALUES (?, ?)", (21, decimal.Decimal("123456.5"))),
               ("INSERT INTO p (name, note) VALUES (?, ?)", ("no id", "memo")),
               ("INSERT INTO p (id, note) VALUES (?, ?)", (None, "memo")),
               ("INSERT INTO p (id, name) SELECT id, name FROM p", ())]
    for sql, parameters in failing:
        try:
            cursor.execute(sql, parameters)
            check(False, "%s %r succeeded" % (sql, parameters))
        except pyodbc.Error:
            pass
        check(files_of(directory) == before, "files unchanged after %s %r" % (sql, parameters))
    connection.close()

    table = dbfread.DBF(os.path.join(directory, "p.dbf"), char_decode_errors="strict")
    got = [(r["ID"], r["NAME"], r["PRICE"], r["NOTE"], r["D"]) for r in table]
    expected = [(3, "cherry", 1.25, "red", datetime.date(2021, 5, 6)),
                (1, "apple", 0.5, None, None),
                (2, "banana", None, "yellow " * 100, datetime.date(1999, 12, 31)),
                (4, "date", 9.5, None, None),
                (11, "apple", 9.5, None, None),
                (12, "banana", 9.5, "yellow " * 100, None)]
    normalize = lambda rows: [(i, n, p, m or None, d) for i, n, p, m, d in rows]
    check(normalize(got) == normalize(expected), "records: %r" % got)
    check(len(table.deleted) == 0, "no deleted records")

    live = [(r["ID"], r["NAME"]) for r in table]
    ids = ndx_entries(os.path.join(directory, "pid.ndx"))
    check(ids == sorted((float(i), n + 1) for n, (i, _) in enumerate(live)), "pid.ndx: %r" % ids)
    names = ndx_entries(os.path.join(directory, "pname.ndx"))
    check(names == sorted((name, n + 1) for n, (_, name) in enumerate(live)),
          "pname.ndx: %r" % names)
finally:
    shutil.rmtree(directory, ignore_errors=True)
print("ok")
