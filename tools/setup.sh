#!/usr/bin/env bash
# Shared set-up for morvex.sh and test.sh: installs the Debian packages the build needs
# (only when one is missing) and configures and builds a tree.
#   tools/setup.sh install
#   tools/setup.sh build DIR [cmake options...] -- [targets...]
set -euo pipefail

PACKAGES=(build-essential cmake pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  zlib1g-dev libminizip-dev libarchive-dev
  libsdl2-dev libimgui-dev libgl1-mesa-dri
  binutils-m68k-linux-gnu gcc-m68k-linux-gnu z80asm gdb-multiarch
  xvfb xauth xdotool x11-apps imagemagick
  clang-14 libclang-rt-14-dev
  retroarch retroarch-dev dbus-daemon)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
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
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S "$ROOT" -B "$ROOT/$dir" "${opts[@]}" >/dev/null
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$ROOT/$dir" -j "$jobs" --target "${targets[@]}"
  else
    cmake --build "$ROOT/$dir" -j "$jobs"
  fi
}

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
case "${1:-}" in
  install) install_packages ;;
  build) shift; build_tree "$@" ;;
  *) echo "usage: tools/setup.sh install | build DIR [cmake options] -- [targets]" >&2; exit 2 ;;
esac
