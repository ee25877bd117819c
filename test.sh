#!/usr/bin/env bash
# Installs what is missing, builds Morvex and runs every test: in the normal tree (build/),
# then again with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/). On CI
# (CI=true), or with MORVEX_TEST_FUZZ=1, every fuzz target then runs for 30 seconds in its
# own tree (build-fuzz/).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$ROOT"
tools/setup.sh install
jobs=$(nproc 2>/dev/null || echo 2)

tools/setup.sh build build -DMORVEX_TESTS=ON -DMORVEX_BENCH=ON
ctest --test-dir build --output-on-failure -j "$jobs"

# Any sanitizer report fails the test that caused it; leaks included.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
tools/setup.sh build build-asan -DMORVEX_TESTS=ON -DMORVEX_SANITIZE=ON -DMORVEX_BENCH=OFF
ctest --test-dir build-asan --output-on-failure -j "$jobs"

if [ "${CI:-}" = "true" ] || [ "${MORVEX_TEST_FUZZ:-}" = "1" ]; then
  for target in $(tools/fuzz.sh --list); do
    tools/fuzz.sh "$target" 30
  done
fi
