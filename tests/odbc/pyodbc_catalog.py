"""pyodbc's catalog calls on dBASE tables made through the driver:
tables(), columns(), statistics(), primaryKeys(), rowIdColumns() and
getTypeInfo() give the rows the C tests pin."""
import shutil
import sys
import tempfile

import pyodbc


def check(condition, what):
    if not condition:
        print("failed:", what)
        sys.exit(1)


directory = tempfile.mkdtemp(prefix="flatsql-catalog.")
try:
    connection = pyodbc.connect("DRIVER=FlatDbase;Database=" + directory, autocommit=True)
    cursor = connection.cursor()
    cursor.execute("CREATE TABLE emp (ID INTEGER, ALPHA CHAR(5) DEFAULT 'a''b', AMOUNT NUMERIC(8,2))")
    cursor.execute("CREATE INDEX byalpha ON emp (ALPHA, ID)")
    cursor.execute("CREATE UNIQUE INDEX byid ON emp (ID)")
    cursor.execute("CREATE TABLE a_b (X CHAR(3))")
    cursor.execute("CREATE TABLE axb (X CHAR(3))")

    tables = [(row.table_cat, row.table_schem, row.table_name, row.table_type, row.remarks)
              for row in cursor.tables()]
    check(tables == [(directory, None, name, "TABLE", None) for name in ("a_b", "axb", "emp")],
          "every table: %r" % tables)
    escaped = [row.table_name for row in cursor.tables(table="a\\_b")]
    check(escaped == ["a_b"], "an escaped _: %r" % escaped)
    catalogs = [row.table_cat for row in cursor.tables(catalog="%", schema="", table="")]
    check(catalogs == [directory], "the catalogs: %r" % catalogs)

    columns = [(row.column_name, row.ordinal_position, row.column_def)
               for row in cursor.columns(table="emp", column="A%")]
    check(columns == [("ALPHA", 2, "'a''b'"), ("AMOUNT", 3, None)], "columns A%%: %r" % columns)

    statistics = [(row.type, row.index_name, row.non_unique) for row in cursor.statistics("emp")]
    check(statistics == [(0, None, None), (3, "byalpha", 1), (3, "byid", 0)], "statistics: %r" % statistics)
    unique = [row.index_name for row in cursor.statistics("emp", unique=True)]
    check(unique == [None, "byid"], "unique statistics: %r" % unique)

    check(cursor.primaryKeys("emp").fetchall() == [], "no primary key")
    rowid = [(row.column_name, row.scope) for row in cursor.rowIdColumns("emp")]
    check(rowid == [("ROWID", 1)], "the row identifier: %r" % rowid)

    types = [row.type_name for row in cursor.getTypeInfo(pyodbc.SQL_CHAR)]
    check(types == ["CHAR"], "the CHAR type row: %r" % types)
    connection.close()
finally:
    shutil.rmtree(directory)
