#!/usr/bin/env bash
# Installs what is missing, builds Morvex and runs every test: in the normal tree (build/),
# then again with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/). On CI
# (CI=true), or with MORVEX_TEST_FUZZ=1, every fuzz target then runs for 30 seconds in its
# own tree (build-fuzz/). MORVEX_JOBS sets the build's and the tests' parallel jobs (default:
# the processor count); on CI every warning is an error.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$ROOT"
fuzz=0
if [ "${CI:-}" = "true" ] || [ "${MORVEX_TEST_FUZZ:-}" = "1" ]; then
  fuzz=1
fi
groups=(build play libretro test)
[ "$fuzz" -eq 1 ] && groups+=(fuzz)
tools/setup.sh install "${groups[@]}"
jobs=${MORVEX_JOBS:-$(nproc 2>/dev/null || echo 2)}
export MORVEX_JOBS=$jobs
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

tools/setup.sh build build -DMORVEX_TESTS=ON -DMORVEX_BENCH=ON -DMORVEX_LIBRETRO=ON \
  -DMORVEX_WERROR=$werror
ctest --test-dir build --output-on-failure -j "$jobs"

# Any sanitizer report fails the test that caused it; leaks included.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
tools/setup.sh build build-asan -DMORVEX_TESTS=ON -DMORVEX_SANITIZE=ON -DMORVEX_BENCH=OFF \
  -DMORVEX_LIBRETRO=ON -DMORVEX_WERROR=$werror
ctest --test-dir build-asan --output-on-failure -j "$jobs"

if [ "$fuzz" -eq 1 ]; then
  for target in $(tools/fuzz.sh --list); do
    tools/fuzz.sh "$target" 30
  done
fi
