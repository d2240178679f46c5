#!/usr/bin/env bash
# The quick start: installs what the build needs, builds the product into
# build/, registers the dBASE driver and the data source "flatdbase", copies
# the sample tables into build/sample-data and opens flatsql on them after
# showing a first query. Run as root, the driver and the data source go into
# the system's ODBC configuration; run as a user, the data source goes into
# the user's own (~/.odbc.ini) and names the driver library by its path,
# since the driver manager keeps its list of drivers for the whole system.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
echo "Built into $(pwd)/build"

library="$(pwd)/build/drivers/dbase/libflatdbase.so"
data="$(pwd)/build/sample-data"
mkdir -p "$data"
cp samples/customers.dbf samples/customers.dbt "$data"/

# A data source is replaced whole, so that running this again moves it.
if [ "$(id -u)" -eq 0 ]; then
  odbcinst -i -d -r >/dev/null <<END
[FlatDbase]
Description = dBASE format driver
Driver = $library
END
  # odbcinst adds to the system's list of data sources only when it exists.
  touch "$(odbcinst -j | sed -n 's/^SYSTEM DATA SOURCES\.*: //p')"
  odbcinst -u -s -l -n flatdbase >/dev/null 2>&1 || true
  odbcinst -i -s -l -r >/dev/null <<END
[flatdbase]
Description = dBASE tables
Driver = FlatDbase
Database = $data
END
  echo "Registered the driver FlatDbase and the system data source flatdbase ($data)"
else
  odbcinst -u -s -h -n flatdbase >/dev/null 2>&1 || true
  odbcinst -i -s -h -r >/dev/null <<END
[flatdbase]
Description = dBASE tables
Driver = $library
Database = $data
END
  echo "Registered the data source flatdbase ($data) in $HOME/.odbc.ini"
fi

flatsql="$(pwd)/build/tools/flatsql/flatsql"
query="$(cat samples/sample.sql);"
echo "Opening: $flatsql $data   (.help lists the commands, .quit leaves)"
echo "flatsql> $query"
"$flatsql" -c "$query" "$data"
exec "$flatsql" "$data"
