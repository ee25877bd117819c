#!/usr/bin/env bash
# Shared set-up for morvex.sh, test.sh and fuzz.sh: installs the Debian packages of the groups
# named (only those missing) and configures and builds a tree.
#   tools/setup.sh install GROUP...      build, play, libretro, test, fuzz
#   tools/setup.sh packages GROUP...     the groups' packages, one a line
#   tools/setup.sh build DIR [cmake options...] -- [targets...]
# MORVEX_JOBS sets the build's parallel jobs (default: the processor count).
set -euo pipefail

# Compiling the machine and the morvex program, and assembling the demo cartridge.
GROUP_build=(build-essential cmake pkg-config python3
  zlib1g-dev libminizip-dev libarchive-dev libspeexdsp-dev
  libsdl2-dev libx11-dev libimgui-dev
  binutils-m68k-linux-gnu z80asm)
# Playing in the window: the display drivers SDL's renderer draws with.
GROUP_play=(libgl1-mesa-dri)
# The libretro core's API header.
GROUP_libretro=(retroarch-dev)
# The tests, the benchmarks and the vector runners; the window under Xvfb; a real RetroArch
# to load the core; a real gdb to drive the debugger stub; valgrind for instruction counts.
GROUP_test=(libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  xvfb xauth xdotool x11-apps imagemagick
  retroarch dbus-daemon gdb-multiarch valgrind)
# The libFuzzer targets.
GROUP_fuzz=(clang-14 libclang-rt-14-dev)

group_packages() {
  local group
  for group in "$@"; do
    case "$group" in
      build) printf '%s\n' "${GROUP_build[@]}" ;;
      play) printf '%s\n' "${GROUP_play[@]}" ;;
      libretro) printf '%s\n' "${GROUP_libretro[@]}" ;;
      test) printf '%s\n' "${GROUP_test[@]}" ;;
      fuzz) printf '%s\n' "${GROUP_fuzz[@]}" ;;
      *) echo "setup.sh: no package group '$group' (build, play, libretro, test, fuzz)" >&2; return 2 ;;
    esac
  done
}

install_packages() {
  local packages missing=()
  packages=$(group_packages "$@")
  for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

build_tree() {
  local dir=$1; shift
  local opts=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  targets=("$@")
  cmake -S "$ROOT" -B "$ROOT/$dir" "${opts[@]}" >/dev/null
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$ROOT/$dir" -j "$JOBS" --target "${targets[@]}"
  else
    cmake --build "$ROOT/$dir" -j "$JOBS"
  fi
}

usage() {
  echo "usage: tools/setup.sh install GROUP... | packages GROUP... | build DIR [cmake options] -- [targets]" >&2
  exit 2
}

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${MORVEX_JOBS:-$(nproc 2>/dev/null || echo 2)}
if ! [[ "$JOBS" =~ ^[1-9][0-9]*$ ]]; then
  echo "setup.sh: MORVEX_JOBS must be a positive number, not '$JOBS'" >&2
  exit 2
fi
case "${1:-}" in
  install) shift; [ $# -gt 0 ] || usage; install_packages "$@" ;;
  packages) shift; [ $# -gt 0 ] || usage; group_packages "$@" ;;
  build) shift; [ $# -gt 0 ] || usage; build_tree "$@" ;;
  *) usage ;;
esac
