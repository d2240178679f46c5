#!/usr/bin/env bash
# Installs what the build needs, builds the product into build/, registers
# the drivers in a private ODBC configuration (build/odbc, never the
# machine's own), copies the sample dBASE tables into its data directory and
# runs the sample query (samples/sample.sql) over them through isql.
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
cp samples/customers.dbf samples/customers.dbt "$data"/
echo "Data sources: flattest (test format driver), flatdbase (dBASE tables in $data)"
export ODBCSYSINI="$home" ODBCINSTINI=odbcinst.ini ODBCINI="$home/user.ini"
echo "Sample query through the driver manager:"
isql -v -b flatdbase < samples/sample.sql
echo "To use the data sources: export ODBCSYSINI=$home ODBCINSTINI=odbcinst.ini ODBCINI=$home/user.ini"
