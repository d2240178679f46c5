#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer into build-fuzz and runs
# every target at once for a bounded time (seconds, 60 by default). Fails
# when any target finds a crash, a leak, a sanitizer report, a timeout
# (10 s per input) or runs out of memory; the input that did it is kept in
# build-fuzz/artifacts/ and the end of the target's log is printed.
#
#   tools/fuzz.sh [seconds]
#
# Each target's corpus is kept in build-fuzz/corpus/<target>, so that later
# runs start from what earlier ones found; the seeds are made afresh from
# the SQL test scripts, the driver's own tables and fuzz/seeds/.
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
targets=(sql dbf escape connstr)
jobs=$(nproc)
[ "$jobs" -gt 5 ] && jobs=5

"$root/tools/packages.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DFLAT_FUZZ=ON -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" >/dev/null
fi
if ! cmake --build "$build" -j "$jobs" --target dbfseeds "${targets[@]/#/fuzz_}" >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log"
  exit 1
fi

seeds=$build/seeds
rm -rf "$seeds" "$build/artifacts"
mkdir -p "$seeds/dbf" "$build/artifacts"
python3 "$root/fuzz/sqlseeds.py" "$seeds/sql" "$root"/tests/sql/*.test
"$build/fuzz/dbfseeds" "$seeds/dbf"
cp -r "$root"/fuzz/seeds/* "$seeds/"

declare -A options=(
  [sql]="-dict=$root/fuzz/sql.dict -max_len=4096"
  [dbf]="-max_len=16384"
  [escape]="-dict=$root/fuzz/sql.dict -max_len=4096"
  [connstr]="-max_len=1024"
)
declare -A pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  # shellcheck disable=SC2086
  "$build/fuzz/fuzz_$t" "$build/corpus/$t" "$seeds/$t" ${options[$t]} -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
    >"$build/fuzz_$t.log" 2>&1 &
  pids[$t]=$!
done

failed=0
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    echo "fuzz_$t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$t.log" | grep -o '[0-9]*$') inputs, no finding"
  else
    failed=1
    echo "fuzz_$t: FAILED (log $build/fuzz_$t.log, input in $build/artifacts/$t/)"
    tail -n 40 "$build/fuzz_$t.log"
  fi
done
exit $failed
