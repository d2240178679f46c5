#!/usr/bin/env bash
# Writes the sample tables described in samples/*.fixture into a directory
# with the fixture tool of the build:
#   samples/make.sh <sqlfixture program> <directory>
# The shipped customers.dbf and customers.dbt were made this way.
set -euo pipefail
tool=$1 directory=$2
mkdir -p "$directory"
for description in "$(dirname "$0")"/*.fixture; do
  table=$(basename "$description" .fixture)
  rm -f "$directory/$table.dbf" "$directory/$table.dbt"
  "$tool" "$directory" "$description"
done
