"""Reads a table with dbfread and prints its live records (deleted ones left
out) as JSON in the form of dbfjson.py.

  dbfread_table.py <table path>

Text is decoded by the code page that the header's language driver byte
names. Numbers are printed from the field's own digits, not through a float, so
that an exact comparison is possible; system fields (_NullFlags) are left out."""
import decimal
import os
import sys

import dbfread

import dbfjson


class ExactParser(dbfread.FieldParser):
    def parseN(self, field, data):
        text = data.strip().strip(b'*')
        return decimal.Decimal(text.decode('ascii')) if text else None


def main():
    path = sys.argv[1]
    table = dbfread.DBF(path, parserclass=ExactParser, char_decode_errors='strict')
    fields = [(f.name, f.type) for f in table.fields if f.type != '0']
    records = [[record[name] for name, _ in fields] for record in table]
    dbfjson.print_table(os.path.basename(path), fields, records)


main()
