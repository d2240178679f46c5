#!/usr/bin/env bash
# Makes a private ODBC configuration in <home>: registers the driver library
# with odbcinst and adds the system data source "flattest" using it, so that
# the tests never read or change the machine's own configuration.
#   register.sh <home> <driver library> <database directory>
set -euo pipefail
home=$1 driver=$2 database=$3

rm -rf "$home"
mkdir -p "$home" "$database"
export ODBCSYSINI="$home" ODBCINSTINI=odbcinst.ini ODBCINI="$home/user.ini"
touch "$home/odbc.ini" "$home/user.ini"

cat > "$home/driver.template" <<END
[FlatTest]
Description = Test format driver
Driver = $driver
END
odbcinst -i -d -f "$home/driver.template" >/dev/null

cat > "$home/dsn.template" <<END
[flattest]
Description = Test data source
Driver = FlatTest
Database = $database
END
odbcinst -i -s -l -f "$home/dsn.template" >/dev/null
