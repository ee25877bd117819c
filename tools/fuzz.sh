#!/usr/bin/env bash
# Builds and runs one libFuzzer target in its own tree (build-fuzz/).
#   tools/fuzz.sh --list            the target names, one a line
#   tools/fuzz.sh TARGET SECONDS    build TARGET alone and fuzz it; non-zero on a finding
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)

list_targets() {
  for f in "$ROOT"/fuzz/*.cpp; do basename "$f" .cpp; done
}

if [ "${1:-}" = "--list" ]; then
  list_targets
  exit 0
fi
if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: tools/fuzz.sh --list | TARGET SECONDS" >&2
  exit 2
fi
target=$1
seconds=$2
if [ ! -f "$ROOT/fuzz/$target.cpp" ]; then
  echo "fuzz.sh: no target '$target' (see --list)" >&2
  exit 2
fi

"$ROOT/tools/setup.sh" install build libretro fuzz
cmake -S "$ROOT" -B "$ROOT/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DMORVEX_FUZZ=ON -DMORVEX_TESTS=OFF -DMORVEX_BENCH=OFF >/dev/null
cmake --build "$ROOT/build-fuzz" -j "${MORVEX_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target "fuzz_$target"

# The seed corpus stays as committed; new inputs go to a scratch folder beside the tree.
work="$ROOT/build-fuzz/corpus/$target"
mkdir -p "$work" "$ROOT/build-fuzz/artifacts"
seeds=()
[ -d "$ROOT/fuzz/corpus/$target" ] && seeds=("$ROOT/fuzz/corpus/$target")
# Archives made by the RAR program itself, when the shared fixtures sit beside the tree.
shared=${MORVEX_SHARED_DIR:-$ROOT/../shared}
[ -d "$shared" ] || shared=$ROOT/../../shared
if [ "$target" = cartridge ] && [ -d "$shared/fixtures/archives" ]; then
  seeds+=("$shared/fixtures/archives")
fi
# The state targets read whole states (140 KiB and more, tagged blocks after them): without
# this, libFuzzer's length control keeps the inputs at a few bytes for most of a run, where
# nothing gets past the header check. Every length up to room for the tagged blocks is tried
# from the start, the seeds being states of real size.
length=()
case "$target" in
  state) length=(-max_len=262144 -len_control=0) ;;
esac
"$ROOT/build-fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  "${length[@]}" \
  -artifact_prefix="$ROOT/build-fuzz/artifacts/$target-" -print_final_stats=1 \
  "$work" "${seeds[@]}"
