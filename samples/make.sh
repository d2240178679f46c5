#!/usr/bin/env bash
# Makes the sample tables in a directory by running samples/*.sql through
# isql against the dBASE driver:
#   samples/make.sh <directory>
# with the ODBC configuration that registers the driver exported (the
# variables tools/setup.sh prints). The shipped customers.dbf and
# customers.dbt were made this way. Each .sql file holds one statement a
# line, as isql reads them.
set -euo pipefail
here=$(dirname "$0")
directory=$1
mkdir -p "$directory"
for script in "$here"/*.sql; do
  table=$(basename "$script" .sql)
  [ "$table" = sample ] && continue  # the sample query, not a table
  rm -f "$directory/$table.dbf" "$directory/$table.dbt"
  # isql carries on after a failed statement and still exits 0: what it
  # says on standard error is the failure.
  errors=$(isql -b -k "DRIVER=FlatDbase;Database={$directory}" < "$script" 2>&1 >/dev/null)
  if [ -n "$errors" ]; then
    echo "$script: $errors" >&2
    exit 1
  fi
done
