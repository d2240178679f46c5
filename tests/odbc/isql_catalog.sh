#!/usr/bin/env bash
# isql's catalog commands on dBASE tables it creates: "help" lists the
# tables of the database directory, "help <table>" the table's columns in
# order with their defaults:  isql_catalog.sh <isql|iusql>
set -uo pipefail
client=$1
dir=$(mktemp -d /tmp/flatsql-catalog.XXXXXX)
trap 'rm -rf "$dir"' EXIT

run() { printf '%s\n' "$@" | "$client" -v -b -d'|' -k "DRIVER=FlatDbase;Database=$dir" 2>&1; }
fail() { echo "$client: $1"; echo "$output"; exit 1; }

output=$(run "CREATE TABLE emp (ID INTEGER, NAME CHAR(20) DEFAULT 'bob', BORN DATE DEFAULT {d '1999-12-31'})" \
             "CREATE INDEX byname ON emp (NAME)" "CREATE TABLE a_b (X CHAR(3))")
grep -qi "error" <<<"$output" && fail "the tables were not made"

output=$(run "help")
[ "$(grep -c '|TABLE|' <<<"$output")" -eq 2 ] || fail "help lists other than two tables"
grep -qx "$dir||a_b|TABLE|" <<<"$output" || fail "a_b missing or not in its catalog"
grep -qx "$dir||emp|TABLE|" <<<"$output" || fail "emp missing or not in its catalog"

output=$(run "help emp")
columns=$(cut -d'|' -f4 <<<"$output" | tr '\n' ' ')
[ "$columns" = "ID NAME BORN " ] || fail "columns of emp: $columns"
grep -q "|NAME|1|CHAR|20|.*|'bob'|.*|2|$" <<<"$output" || fail "NAME's type, default or position"
grep -q "|BORN|.*|DATE '1999-12-31'|.*|3|$" <<<"$output" || fail "BORN's default or position"
grep -qi "error" <<<"$output" && fail "an error was reported"
exit 0
