"""UPDATE and DELETE through pyodbc: python3-dbfread reads the changed table
back with the expected records, every .ndx index of the table holds exactly
the keys of its live records in order, and a statement that fails leaves the
table's files byte for byte as they were, rows it would have changed before
the failing one included."""
import decimal
import os
import shutil
import sys
import tempfile

import dbfread
import pyodbc

from dbflayout import live_records, ndx_entries

NAMES = ["one", "two", "three", "four", "five", "six", "seven", "eight"]
TABLE = ["CREATE TABLE t (a NUMERIC(4,0), b CHAR(8), c NUMERIC(6,2))"] + [
    "INSERT INTO t VALUES (%d, '%s', %d * 1.1)" % (i, name, i) for i, name in enumerate(NAMES, 1)]


def check(condition, what):
    if not condition:
        print("failed:", what)
        sys.exit(1)


class ExactParser(dbfread.FieldParser):
    def parseN(self, field, data):
        text = data.strip()
        return decimal.Decimal(text.decode("ascii")) if text else None


def read_table(path):
    return dbfread.DBF(path, parserclass=ExactParser, lowernames=True)


def field_slices(path):
    """Field name -> (offset in the record, width, type)."""
    slices = {}
    offset = 1
    for field in read_table(path).fields:
        slices[field.name] = (offset, field.length, field.type)
        offset += field.length
    return slices


def check_index(directory, index, field):
    """The index on one field holds the live records' keys, sorted, equal
    keys in record order."""
    table = os.path.join(directory, "t.dbf")
    offset, width, kind = field_slices(table)[field]
    expected = []
    for number, record in live_records(table):
        raw = record[offset:offset + width]
        expected.append((float(raw.strip() or 0) if kind == "N" else raw, number))
    expected.sort()
    check(ndx_entries(os.path.join(directory, index)) == expected, "index %s: %r" % (index, ndx_entries(os.path.join(directory, index))))


def check_table(directory, expected):
    rows = [(int(r["a"]), r["b"], r["c"]) for r in read_table(os.path.join(directory, "t.dbf"))]
    check(sorted(rows) == sorted(expected), "records: %r" % rows)
    check_index(directory, "ia.ndx", "a")
    check_index(directory, "ib.ndx", "b")


def file_bytes(directory):
    return {name: open(os.path.join(directory, name), "rb").read() for name in sorted(os.listdir(directory))}


def refused(cursor, sql):
    try:
        cursor.execute(sql)
    except pyodbc.Error as error:
        return error.args[0]
    return None


D = decimal.Decimal
root = tempfile.mkdtemp(prefix="flatsql-dml.")
try:
    directory = os.path.join(root, "data")
    os.mkdir(directory)
    connection = pyodbc.connect("DRIVER=FlatDbase;Database=" + directory, autocommit=True)
    cursor = connection.cursor()
    for statement in TABLE:
        cursor.execute(statement)
    cursor.execute("CREATE INDEX ia ON t (a)")
    cursor.execute("CREATE INDEX ib ON t (b)")
    rows = [(i, name, D(i) * D("1.1")) for i, name in
            enumerate(NAMES, 1)]
    rows = [(a, b, c.quantize(D("0.01"))) for a, b, c in rows]

    # Keys of both indexes change; every row changes once.
    check(cursor.execute("UPDATE t SET a = a + 100, b = 'k' + b WHERE a > 4").rowcount == 4, "update count")
    rows = [(a + 100, "k" + b, c) if a > 4 else (a, b, c) for a, b, c in rows]
    check_table(directory, rows)

    check(cursor.execute("DELETE FROM t WHERE b LIKE 'k%' AND a < 107").rowcount == 2, "delete count")
    rows = [r for r in rows if not (r[1].startswith("k") and r[0] < 107)]
    check_table(directory, rows)

    check(cursor.execute("UPDATE t SET c = c * 2 WHERE a IN (SELECT a FROM t WHERE a < 3)").rowcount == 2,
          "update with a subquery")
    rows = [(a, b, c * 2) if a < 3 else (a, b, c) for a, b, c in rows]
    check_table(directory, rows)

    # Failures change nothing. A * 100 fits the first rows' N(4) and not
    # the later ones; text the table's code page cannot hold; a row that
    # another connection holds locked under FOR UPDATE OF.
    before = file_bytes(directory)
    check(refused(cursor, "UPDATE t SET a = a * 100") == "22003", "overflow refused")
    check(refused(cursor, "UPDATE t SET b = 'x\u4e2d' WHERE a > 100") is not None, "code page refused")
    other = pyodbc.connect("DRIVER=FlatDbase;Database=" + directory, autocommit=True)
    holder = other.cursor()
    holder.execute("SELECT a FROM t WHERE a = 108 FOR UPDATE OF a")
    check(holder.fetchone() is not None, "the row is held")
    check(refused(cursor, "DELETE FROM t") is not None, "delete of a locked row refused")
    check(refused(cursor, "UPDATE t SET c = 0") is not None, "update of a locked row refused")
    holder.close()
    other.close()
    check(file_bytes(directory) == before, "the failed statements changed the files")
    check_table(directory, rows)

    # The locks of the failed statements are all given back.
    check(cursor.execute("DELETE FROM t").rowcount == len(rows), "delete all")
    check_table(directory, [])
    connection.close()
finally:
    shutil.rmtree(root, ignore_errors=True)
print("ok")
