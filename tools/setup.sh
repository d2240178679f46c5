#!/usr/bin/env bash
# Installs what the build needs, builds the product into build/, registers
# the drivers in a private ODBC configuration (build/odbc, never the
# machine's own), writes the sample dBASE table into its data directory and
# runs a sample query through isql.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
echo "Built into $(pwd)/build"

home="$(pwd)/build/odbc"
data="$home/data"
tests/odbc/register.sh "$home" "$(pwd)/build/tests/support/libflattestodbc.so" "$data" \
  "$(pwd)/build/drivers/dbase/libflatdbase.so"
/usr/bin/python3 samples/customers.py "$data"
echo "Data sources: flattest (test format driver), flatdbase (dBASE tables in $data)"
export ODBCSYSINI="$home" ODBCINSTINI=odbcinst.ini ODBCINI="$home/user.ini"
echo "Sample query through the driver manager:"
printf 'SELECT ROWS 3\n' | isql -v -b flattest
echo "To use the data sources: export ODBCSYSINI=$home ODBCINSTINI=odbcinst.ini ODBCINI=$home/user.ini"
