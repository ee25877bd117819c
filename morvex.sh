#!/usr/bin/env bash
# Installs what is missing, builds the program and the demo cartridge, and runs it.
#   ./morvex.sh [ROM]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$ROOT"
tools/setup.sh install
tools/setup.sh build build -DMORVEX_TESTS=OFF -DMORVEX_BENCH=OFF -- morvex demo
args=("$@")
if [ ${#args[@]} -eq 0 ] && [ -f build/demo/demo.bin ]; then
  args=(build/demo/demo.bin)
fi
# The window is not built yet: run the cartridge headless and print its summary.
echo "morvex.sh: the window mode is not built yet; running headless" >&2
exec build/morvex --headless "${args[@]}"
