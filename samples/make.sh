#!/usr/bin/env bash
# Makes the sample table customers (customers.dbf and its memo file
# customers.dbt) in a directory by running samples/customers.sql, one
# statement a line, through isql against the dBASE driver:
#   samples/make.sh <directory>
# through the data source flatdbase (tools/setup.sh registers it), the
# directory given in its place. The shipped files were made this way.
set -euo pipefail
directory=$1
mkdir -p "$directory"
rm -f "$directory/customers.dbf" "$directory/customers.dbt"
# isql carries on after a failed statement and still exits 0: what it
# says on standard error is the failure too, and the driver's message is
# among what it prints.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
errors=$(isql -v -b -k "DSN=flatdbase;Database={$directory}" < "$(dirname "$0")/customers.sql" 2>&1 >"$out") ||
  status=$?
if [ "$status" -ne 0 ] || [ -n "$errors" ]; then
  grep -v '^SQLRowCount' "$out" >&2 || true
  echo "customers.sql: $errors" >&2
  exit 1
fi
