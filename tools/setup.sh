#!/usr/bin/env bash
# The quick start: installs what the build needs, builds the product into
# build/, registers the dBASE driver with the data source "flatdbase" and the
# text (CSV) driver with the data source "flattext", copies the sample tables
# (customers.dbf for the one, customers.csv for the other) into
# build/sample-data and opens flatsql on them after showing a first query. Run as root, the driver and the data source go into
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
text_library="$(pwd)/build/drivers/text/libflattext.so"
data="$(pwd)/build/sample-data"
mkdir -p "$data"
cp samples/customers.dbf samples/customers.dbt samples/customers.csv samples/customers.csvt "$data"/

# register_source <data source> <description> <driver name> <library> <driver description>
register_source() {
  if [ "$(id -u)" -eq 0 ]; then
    odbcinst -i -d -r >/dev/null <<END
[$3]
Description = $5
Driver = $4
END
    # odbcinst adds to the system's list of data sources only when it exists.
    touch "$(odbcinst -j | sed -n 's/^SYSTEM DATA SOURCES\.*: //p')"
    odbcinst -u -s -l -n "$1" >/dev/null 2>&1 || true
    odbcinst -i -s -l -r >/dev/null <<END
[$1]
Description = $2
Driver = $3
Database = $data
END
    echo "Registered the driver $3 and the system data source $1 ($data)"
  else
    odbcinst -u -s -h -n "$1" >/dev/null 2>&1 || true
    odbcinst -i -s -h -r >/dev/null <<END
[$1]
Description = $2
Driver = $4
Database = $data
END
    echo "Registered the data source $1 ($data) in $HOME/.odbc.ini"
  fi
}

# A data source is replaced whole, so that running this again moves it.
register_source flatdbase "dBASE tables" FlatDbase "$library" "dBASE format driver"
register_source flattext "Delimited text tables" FlatText "$text_library" "Text (CSV) format driver"

flatsql="$(pwd)/build/tools/flatsql/flatsql"
query="$(cat samples/sample.sql);"
echo "Opening: $flatsql $data   (.help lists the commands, .quit leaves)"
echo "flatsql> $query"
"$flatsql" -c "$query" "$data"
exec "$flatsql" "$data"
