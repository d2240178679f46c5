#!/usr/bin/env bash
# isql and iusql connect to the test data source, run a statement and print
# its rows:  isql_client.sh <isql|iusql>
set -uo pipefail
client=$1

output=$(printf 'SELECT ROWS 3\n' | "$client" -v flattest 2>&1)
status=$?
fail() { echo "$client: $1"; echo "$output"; exit 1; }

[ "$status" -eq 0 ] || fail "exit status $status"
grep -q "Connected!" <<<"$output" || fail "did not connect"
for row in "row 1" "row 2" "row 3"; do
    grep -q "| $row " <<<"$output" || fail "row '$row' missing"
done
grep -q "row 4" <<<"$output" && fail "more rows than the statement has"
grep -q "3 rows fetched" <<<"$output" || fail "row count missing"
grep -qi "error" <<<"$output" && fail "an error was reported"
exit 0
