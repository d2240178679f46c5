#!/usr/bin/env bash
# Makes a private ODBC configuration in <home>: registers the driver
# libraries with odbcinst and adds the system data sources that use them,
# so that the tests never read or change the machine's own configuration.
#   register.sh <home> <test driver library> <database directory>
#               [<dBASE driver library> [<text driver library>]]
# "flattest" uses the test format driver ("FlatTest"); when the dBASE driver
# library is given, "flatdbase" uses it ("FlatDbase") on the same directory,
# and "flattext" the text driver ("FlatText") when that is given.
set -euo pipefail
home=$1 driver=$2 database=$3 dbase_driver=${4:-} text_driver=${5:-}

rm -rf "$home"
mkdir -p "$home" "$database"
export ODBCSYSINI="$home" ODBCINSTINI=odbcinst.ini ODBCINI="$home/user.ini"
touch "$home/odbc.ini" "$home/user.ini"

# register <driver name> <description> <library> <data source> <description>
register() {
  cat > "$home/driver.template" <<END
[$1]
Description = $2
Driver = $3
END
  odbcinst -i -d -f "$home/driver.template" >/dev/null

  cat > "$home/dsn.template" <<END
[$4]
Description = $5
Driver = $1
Database = $database
END
  odbcinst -i -s -l -f "$home/dsn.template" >/dev/null
}

register FlatTest "Test format driver" "$driver" flattest "Test data source"
if [ -n "$dbase_driver" ]; then
  register FlatDbase "dBASE format driver" "$dbase_driver" flatdbase "dBASE tables"
fi
if [ -n "$text_driver" ]; then
  register FlatText "Text (CSV) format driver" "$text_driver" flattext "Delimited text tables"
fi
