#!/usr/bin/env bash
# Builds and runs every test. With --sanitize the build goes to build-asan/
# with AddressSanitizer and UndefinedBehaviorSanitizer. With --tsan only the
# concurrency tests and what they need are built, into build-tsan/ with
# ThreadSanitizer, and only those tests run.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
flags=()
targets=()
tests=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags=(-DFLAT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
elif [ "${1:-}" = "--tsan" ]; then
  dir=build-tsan
  flags=(-DFLAT_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  targets=(--target concurrency_tests)
  tests=(-L concurrency)
fi

tools/packages.sh
cmake -S . -B "$dir" "${flags[@]}"
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "${tests[@]}"
