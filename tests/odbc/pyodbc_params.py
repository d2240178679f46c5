"""pyodbc passes parameters to SELECT over a dBASE table: values of each
Python type in WHERE, in the select list and in a subquery, None, the
errors a value can meet, a long text value, and many executions with a
long value that leave the driver's parameter file no larger."""
import datetime
import decimal
import os
import sys
import tempfile

import pyodbc

TABLE = [
    "CREATE TABLE t (id NUMERIC(6,0), name CHAR(20), amount NUMERIC(10,2), born DATE, ok LOGICAL, note MEMO)",
    "INSERT INTO t VALUES (1, 'Ann', 2.50, {d '2020-02-29'}, .T., 'first memo')",
    "INSERT INTO t VALUES (2, 'Bob', 7.25, {d '2021-03-01'}, .F., 'second memo')",
    "INSERT INTO t VALUES (3, 'Cy', NULL, NULL, NULL, NULL)",
]


def check(condition, what):
    if not condition:
        print("failed:", what)
        sys.exit(1)


def ids(cursor, sql, *params):
    return [int(row[0]) for row in cursor.execute(sql, *params).fetchall()]


def refused(cursor, sql, *params):
    """The SQLSTATE and message of the error the statement fails with."""
    try:
        cursor.execute(sql, *params).fetchall()
    except pyodbc.Error as error:
        return error.args[0], error.args[1]
    return None, None


def parameter_file_bytes(directory):
    """The bytes of the driver's temporary files: unlinked files in
    directory that this process holds open."""
    total = 0
    for fd in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink("/proc/self/fd/" + fd)
            if target.startswith(directory) and target.endswith("(deleted)"):
                total += os.fstat(int(fd)).st_size
        except OSError:
            pass
    return total


with tempfile.TemporaryDirectory() as work:
    data = os.path.join(work, "data")
    os.mkdir(data)
    # The driver's temporary files go where they can be found.
    temporary = os.path.join(work, "tmp")
    os.mkdir(temporary)
    os.environ["TMPDIR"] = temporary

    connection = pyodbc.connect("DRIVER=FlatDbase;Database=" + data, autocommit=True)
    for statement in TABLE:
        connection.execute(statement)
    # Values over 64 kB are put in pieces at execution.
    connection.maxwrite = 65536
    cursor = connection.cursor()

    cases = [
        ("id = ?", 2, [2]),
        ("amount > ?", 3.0, [2]),
        ("amount = ?", decimal.Decimal("2.50"), [1]),
        ("name = ?", "Bob", [2]),
        ("name = ?", "Cy", [3]),
        ("born = ?", datetime.date(2021, 3, 1), [2]),
        ("born < ?", datetime.datetime(2021, 3, 1, 12, 0), [1, 2]),
        ("ok = ?", True, [1]),
        ("note LIKE ?", "%memo", [1, 2]),
        ("name = ?", None, []),
    ]
    for where, value, expected in cases:
        got = ids(cursor, "SELECT id FROM t WHERE " + where, value)
        check(got == expected, "%s with %r: %r" % (where, value, got))

    # In the select list and in a subquery, numbered in text order.
    rows = cursor.execute(
        "SELECT id, amount * ?, UPPER(?) FROM t WHERE id IN "
        "(SELECT id FROM t WHERE amount > ? AND name <> ?)", 2, "x", 1.0, "Ann").fetchall()
    check([(int(r[0]), float(r[1]), r[2]) for r in rows] == [(2, 14.5, "X")],
          "select list and subquery: %r" % rows)

    state, message = refused(cursor, "SELECT id FROM t WHERE name = ?", "B\x00b")
    check(state == "HY000" and "(4045)" in message, "a zero byte: %s %s" % (state, message))
    state, message = refused(cursor, "SELECT id FROM t WHERE name = ?", 5)
    check(state == "07006" and "(4002)" in message, "a number for text: %s %s" % (state, message))
    state, message = refused(cursor, "SELECT id FROM t WHERE ? = ?", 1, 1)
    check(message is not None and "(3923)" in message, "an underived type: %s %s" % (state, message))

    # A long text: only its start takes part in the comparison.
    long_text = "long" + "z" * (5 * 1024 * 1024)
    cursor.setinputsizes([(pyodbc.SQL_WLONGVARCHAR, 0, 0)])
    check(ids(cursor, "SELECT id FROM t WHERE ? LIKE 'long%' AND id < 3", long_text) == [1, 2],
          "a long value compared with LIKE")

    # Many executions with a long value: each value's space is reused.
    big = "q" * 200000
    sql = "SELECT id FROM t WHERE ? LIKE 'q%' AND id = 1"
    cursor.setinputsizes([(pyodbc.SQL_WLONGVARCHAR, 0, 0)])
    check(ids(cursor, sql, big) == [1], "a long value")
    after_one = parameter_file_bytes(temporary)
    for run in range(1000):
        cursor.setinputsizes([(pyodbc.SQL_WLONGVARCHAR, 0, 0)])
        cursor.execute(sql, big).fetchall()
    after_many = parameter_file_bytes(temporary)
    check(after_many <= after_one + 2 * len(big) * 3,
          "the parameter file stays small: %d bytes after one, %d after 1001" % (after_one, after_many))
    connection.close()
print("ok")
