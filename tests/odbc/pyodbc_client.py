"""pyodbc connects to the test data source, runs statements, reads rows,
type information and information values, and passes parameters."""
import datetime
import sys

import pyodbc


def check(condition, what):
    if not condition:
        print("failed:", what)
        sys.exit(1)


connection = pyodbc.connect("DSN=flattest")
cursor = connection.cursor()

cursor.execute("SELECT ROWS 25")
rows = [row[0] for row in cursor.fetchall()]
check(rows == ["row %d" % n for n in range(1, 26)], "25 rows in order: %r" % rows)
check(cursor.description[0][0] == "NAME", "column name: %r" % (cursor.description,))

# Strings as SQL_C_WCHAR: characters of one to four bytes in UTF-8, the
# last a surrogate pair in UTF-16, arrive whole.
connection.setdecoding(pyodbc.SQL_CHAR, encoding="utf-16le", ctype=pyodbc.SQL_WCHAR)
cursor.execute("SELECT WIDTH 40")
wide = cursor.fetchone()[0]
check(wide == "a\u00e9\u20ac\U0001D11E" * 10, "a long value read as SQL_C_WCHAR: %r" % wide)

cursor.execute("UPDATE t SET a = 1")
check(cursor.rowcount == 1, "row count of a statement without a result")

type_names = [row.type_name for row in cursor.getTypeInfo()]
check("VARCHAR" in type_names and "INTEGER" in type_names, "type information: %r" % type_names)
check(cursor.getTypeInfo(pyodbc.SQL_INTEGER).fetchone().data_type == pyodbc.SQL_INTEGER,
      "type information for one type")

for name in ("SQL_DBMS_NAME", "SQL_DBMS_VER", "SQL_DRIVER_NAME", "SQL_DRIVER_VER",
             "SQL_IDENTIFIER_QUOTE_CHAR", "SQL_CATALOG_NAME_SEPARATOR", "SQL_SEARCH_PATTERN_ESCAPE"):
    value = connection.getinfo(getattr(pyodbc, name))
    check(isinstance(value, str), "%s is text: %r" % (name, value))
for name in ("SQL_MAX_COLUMN_NAME_LEN", "SQL_TXN_CAPABLE", "SQL_CURSOR_COMMIT_BEHAVIOR"):
    value = connection.getinfo(getattr(pyodbc, name))
    check(isinstance(value, int), "%s is a number: %r" % (name, value))
check(connection.getinfo(pyodbc.SQL_DRIVER_NAME) == "libflattestodbc.so", "driver name")

# Parameters come back as the driver received them: str is bound as
# SQL_C_WCHAR, None through the type SQLDescribeParam gives the marker.
sent = ["text é", 42, 2.5, b"\x00\x01\xff", datetime.date(2024, 2, 29),
        datetime.datetime(2024, 2, 29, 13, 45, 30, 250000), None]
cursor.execute("SELECT PARAMS ?, ?, ?, ?, ?, ?, ?", *sent)
echoed = list(cursor.fetchone())
check(echoed == sent, "parameters echoed: %r" % echoed)

connection.close()
print("ok")
