#!/usr/bin/env bash
# Installs what is missing, builds the program and the demo cartridge, and runs it.
#   ./morvex.sh [ROM]
# With a display the cartridge (the demo when none is named) plays in the window; without one
# it runs headless, saves a screenshot and prints the run's summary.
set -euo pipefail
if [ $# -gt 1 ]; then
  echo "usage: ./morvex.sh [ROM]" >&2
  exit 2
fi
# A cartridge path is taken from where the script was called, before moving to the tree.
rom=""
if [ $# -eq 1 ]; then
  rom=$(realpath -e -- "$1" 2>/dev/null || printf '%s' "$1")
fi
ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$ROOT"
# Only what building and playing need; ./test.sh installs the rest.
tools/setup.sh install build play
# The tests' setting is left as the tree has it, so ./test.sh and ./morvex.sh share the tree.
tools/setup.sh build build -- morvex demo

rom=${rom:-build/demo/demo.bin}

run_headless() {
  local shot=build/screenshot
  echo "morvex.sh: no display; running $rom headless" >&2
  build/morvex --headless --frame-out "$shot.ppm" --screenshot "$shot.tga" -- "$rom"
  local picture=$shot.ppm
  if command -v convert >/dev/null 2>&1 && convert "$shot.ppm" "$shot.png" 2>/dev/null; then
    picture=$shot.png
  fi
  echo "picture: $ROOT/$picture (the device display as Grab Image saves it: $ROOT/$shot.tga)"
}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The window says "no display" and exits 1 when the display named cannot be opened.
  err=$(mktemp)
  trap 'rm -f "$err"' EXIT
  status=0
  build/morvex -- "$rom" 2> >(tee "$err" >&2) || status=$?
  wait
  if [ "$status" -eq 1 ] && grep -q "no display" "$err"; then
    run_headless
    exit 0
  fi
  exit "$status"
fi
run_headless
