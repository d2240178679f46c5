"""Writes the sample table customers.dbf (dBASE III with its .dbt memo
file) into a directory, with python3-dbf.

  /usr/bin/python3 samples/customers.py <directory>"""
import datetime
import os
import sys

import dbf

CUSTOMERS = [
    (1, 'Alvarez Trading', 'Sevilla', 12500.00, datetime.date(2019, 3, 14), True,
     'Pays within ten days.'),
    (2, 'Bergström AB', 'Göteborg', 830.50, datetime.date(2020, 11, 2), True,
     'Prefers delivery by rail.'),
    (3, 'Chen Imports', 'Vancouver', -120.75, datetime.date(2021, 6, 30), False,
     'Credit note outstanding.'),
    (4, 'Dubois & Fils', 'Lyon', 0.00, None, None, None),
]


def main():
    path = os.path.join(sys.argv[1], 'customers.dbf')
    for stale in (path, path[:-4] + '.dbt'):
        if os.path.exists(stale):
            os.remove(stale)
    table = dbf.Table(path, 'ID N(6,0); NAME C(30); CITY C(20); BALANCE N(12,2); '
                      'SINCE D; ACTIVE L; NOTES M', dbf_type='db3', codepage='cp1252')
    table.open(dbf.READ_WRITE)
    for customer in CUSTOMERS:
        table.append(customer)
    table.close()


main()
