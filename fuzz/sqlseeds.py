#!/usr/bin/env python3
"""Writes the SQL fuzz target's seed inputs from the SQL test scripts.

    sqlseeds.py <folder> <script.test>...

Every statement, query and plan record's SQL becomes one seed, and the
records of each script become seeds of up to 16 statements in a row
(separated by NUL bytes, as the target splits them), so that a seed can make
its own tables and then query them.
"""
import hashlib
import os
import sys

RECORD_KEYWORDS = ("statement", "query", "plan")
STATEMENTS_PER_SEED = 16


def records(path):
    """The SQL text of each statement, query and plan record of a script."""
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        words = lines[i].split()
        i += 1
        if not words or words[0] not in RECORD_KEYWORDS:
            continue
        sql = []
        while i < len(lines) and lines[i].strip() and lines[i] != "----":
            sql.append(lines[i])
            i += 1
        if sql:
            yield "\n".join(sql)


def write(folder, text):
    data = text.encode("utf-8")
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    folder, scripts = sys.argv[1], sys.argv[2:]
    os.makedirs(folder, exist_ok=True)
    for script in scripts:
        sql = list(records(script))
        for text in sql:
            write(folder, text)
        for start in range(0, len(sql), STATEMENTS_PER_SEED):
            write(folder, "\0".join(sql[start:start + STATEMENTS_PER_SEED]))


if __name__ == "__main__":
    main()
