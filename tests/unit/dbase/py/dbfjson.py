"""The one text form of a field value that the interoperability tests
compare: the fixture writer and the table reader both print values this way.

A value is JSON null when NULL, true or false for a logical, and otherwise a
string: numbers as their decimal text (floats as repr), dates as YYYY-MM-DD,
timestamps as YYYY-MM-DD HH:MM:SS with .mmm when there are milliseconds."""
import datetime
import decimal
import json
import sys


def value_json(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return value
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, (int, decimal.Decimal)):
        return str(value)
    if isinstance(value, datetime.datetime):
        precision = 'milliseconds' if value.microsecond else 'seconds'
        return value.isoformat(' ', precision)
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, bytes):
        return value.hex()
    return str(value)


def print_table(table, fields, records):
    """table: the file name; fields: (name, type) pairs; records: lists of
    values in field order."""
    json.dump({'table': table,
               'fields': [{'name': name, 'type': kind} for name, kind in fields],
               'records': [[value_json(v) for v in record] for record in records]},
              sys.stdout, ensure_ascii=False)
    sys.stdout.write('\n')
