"""Reads the table the concurrency test left with python3-dbfread and checks
that its live records are exactly the committed rows the test expects
(an "id version" line each), each keeping the writers' invariant.
   concurrency_dbfread.py <table.dbf> <expected rows>"""
import sys

import dbfread


def name_of(row_id, version):
    return "r%dv%d" % (row_id, version)


def checksum_of(row_id, version):
    return (row_id * 7919 + version * 104729 + 12345) % 1000000007


def memo_of(row_id, version):
    piece = "%d.%d|" % (row_id, version)
    length = (row_id * 31 + version * 17) % 1500 + 1
    return (piece * (length // len(piece) + 1))[:length]


table_path, expected_path = sys.argv[1], sys.argv[2]
with open(expected_path) as expected_file:
    expected = sorted(tuple(int(word) for word in line.split()) for line in expected_file)

rows = []
for record in dbfread.DBF(table_path, lowernames=True):
    row_id, version = int(record["id"]), int(record["v"])
    if (record["name"] != name_of(row_id, version) or int(record["chk"]) != checksum_of(row_id, version)
            or record["m"] != memo_of(row_id, version) or int(record["w"]) != row_id // 1000000):
        print("dbfread: torn record", row_id, version)
        sys.exit(1)
    rows.append((row_id, version))
rows.sort()
if rows != expected:
    print("dbfread: %d records, %d rows committed; first differences:" % (len(rows), len(expected)),
          sorted(set(rows) ^ set(expected))[:10])
    sys.exit(1)
