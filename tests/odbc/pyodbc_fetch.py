"""pyodbc fetches the test driver's four-column result: integers, strings
read as SQL_C_WCHAR, doubles with NULLs, and dates (which pyodbc reads as
SQL_C_TYPE_TIMESTAMP)."""
import datetime
import sys

import pyodbc


def check(condition, what):
    if not condition:
        print("failed:", what)
        sys.exit(1)


connection = pyodbc.connect("DSN=flattest")
connection.setdecoding(pyodbc.SQL_CHAR, encoding="utf-16le", ctype=pyodbc.SQL_WCHAR)
cursor = connection.cursor()
cursor.execute("SELECT TABLE 25")
check([column[0] for column in cursor.description] == ["ID", "NAME", "VALUE", "DAY"],
      "column names: %r" % (cursor.description,))
rows = cursor.fetchall()
check(len(rows) == 25, "25 rows: %d" % len(rows))
for n, row in enumerate(rows, 1):
    day = datetime.date(2000, 1 + (n - 1) // 28, 1 + (n - 1) % 28)
    expected = (n, "name %d" % n, None if n % 10 == 0 else n * 1.5, day)
    check(tuple(row) == expected, "row %d: %r, not %r" % (n, tuple(row), expected))
connection.close()
print("ok")
