#!/usr/bin/env bash
# Installs what is missing, builds the program and the demo cartridge, and runs it.
#   ./morvex.sh [ROM]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$ROOT"
tools/setup.sh install
tools/setup.sh build build -DMORVEX_TESTS=OFF -DMORVEX_BENCH=OFF -- morvex demo
exec build/morvex "$@"
