"""Writes a fixture table with the dbf package (python3-dbf) and prints the
values it holds as JSON in the form of dbfjson.py: the records a reader
must see, in file order, deleted records left out.

  dbf_fixture.py <kind> <directory>

Kinds: db3 (dBASE III with a .dbt memo file), fp (FoxPro with .fpt), vfp
(Visual FoxPro with nullable fields and I, Y, T, B), cp1252 (accented text
in code page 1252), update (a dBASE III table that the tests change)."""
import datetime
import decimal
import os
import sys

import dbf

import dbfjson

D = decimal.Decimal


def long_text(length):
    """Text over several memo blocks, with line ends inside."""
    line = 'The quick brown fox jumps over the lazy dog %d.\r\n'
    text = ''.join(line % i for i in range(length // 40 + 1))
    return text[:length]


# name: (table name, dbf_type, field list, codepage, records, deleted)
# Each record is (stored, expected): what is appended and what a reader
# sees; a NULL of a dBASE III or FoxPro table is stored blank (None), of a
# Visual FoxPro table through its null flags (dbf.Null).
# In the vfp table the nullable fields come first: dbf numbers a field's
# null bit by its position among all fields, Visual FoxPro by its position
# among the nullable ones, and the two agree only so.
FIXTURES = {
    'db3': ('people', 'db3',
            'NAME C(20); QTY N(8,2); AGE N(5,0); BORN D; OK L; NOTES M', None,
            [(('Ann', 12.5, 42, datetime.date(1990, 1, 2), True, 'hello'),
              ('Ann', D('12.50'), 42, datetime.date(1990, 1, 2), True, 'hello')),
             (('Bob Smith', -0.75, -7, datetime.date(2000, 2, 29), False, 'line one\r\nline two'),
              ('Bob Smith', D('-0.75'), -7, datetime.date(2000, 2, 29), False, 'line one\r\nline two')),
             (('', None, None, None, None, long_text(1500)),
              ('', None, None, None, None, long_text(1500)))],
            [('Gone', 1, 1, datetime.date(2001, 1, 1), True, 'deleted')]),
    'fp': ('parts', 'fp',
           'NAME C(20); QTY N(10,3); PRICE F(12,4); BORN D; OK L; NOTES M', None,
           [(('bolt', -1.5, 0.125, datetime.date(1969, 12, 31), False, 'fox memo'),
             ('bolt', D('-1.500'), 0.125, datetime.date(1969, 12, 31), False, 'fox memo')),
            (('nut', 123456.789, -2.5, datetime.date(2038, 1, 19), True, long_text(700)),
             ('nut', D('123456.789'), -2.5, datetime.date(2038, 1, 19), True, long_text(700))),
            (('', None, None, None, None, 'x'),
             ('', None, None, None, None, 'x'))],
           []),
    'vfp': ('events', 'vfp',
            'NAME C(20) NULL; QTY N(8,2) NULL; CNT I NULL; CUR Y NULL; TS T NULL; '
            'DBL B NULL; BORN D NULL; OK L NULL; NOTES M NULL; CODE C(4)', None,
            [(('Ann', D('-12.5'), -123456, D('1.2345'), datetime.datetime(2020, 5, 6, 7, 8, 9),
               3.5, datetime.date(1990, 1, 2), True, 'memo', 'A1'),
              ('Ann', D('-12.50'), -123456, D('1.2345'), datetime.datetime(2020, 5, 6, 7, 8, 9),
               3.5, datetime.date(1990, 1, 2), True, 'memo', 'A1')),
             ((dbf.Null,) * 9 + ('N',), (None,) * 9 + ('N',)),
             (('', D('0'), 2147483646, D('-922337203685477.5807'),
               datetime.datetime(1999, 12, 31, 23, 59, 59), -1e-300,
               datetime.date(1800, 3, 1), False, long_text(300), ''),
              ('', D('0.00'), 2147483646, D('-922337203685477.5807'),
               datetime.datetime(1999, 12, 31, 23, 59, 59), -1e-300,
               datetime.date(1800, 3, 1), False, long_text(300), ''))],
            []),
    'cp1252': ('accents', 'db3', 'NAME C(30); CITY C(20)', 'cp1252',
               [(('José Müller', 'Zürich'),) * 2,
                (('Françoise Brûlé', 'Besançon'),) * 2,
                (('Œuvre Ærø', '€ Ñandú'),) * 2,
                (('plain ascii', ''),) * 2],
               []),
    'update': ('ledger', 'db3', 'ID N(6,0); NAME C(20); AMOUNT N(10,2); DAY D; OK L; NOTES M', None,
               [((i, 'row %d' % i, D(i) * D('10.25'), datetime.date(2021, 1, i), i % 2 == 0,
                  'note %d' % i),) * 2 for i in range(1, 6)],
               []),
}


def main():
    kind, directory = sys.argv[1], sys.argv[2]
    name, dbf_type, layout, codepage, records, deleted = FIXTURES[kind]
    options = {'dbf_type': dbf_type}
    if codepage:
        options['codepage'] = codepage
    table = dbf.Table(os.path.join(directory, name + '.dbf'), layout, **options)
    table.open(dbf.READ_WRITE)
    for stored, _ in records[:1]:
        table.append(stored)
    for stored in deleted:
        table.append(stored)
        dbf.delete(table[-1])
    for stored, _ in records[1:]:
        table.append(stored)
    fields = [(f.upper(), table.field_info(f).field_type.decode('ascii')
               if isinstance(table.field_info(f).field_type, bytes)
               else chr(table.field_info(f).field_type)) for f in table.field_names]
    table.close()
    dbfjson.print_table(name + '.dbf', fields, [expected for _, expected in records])


main()
