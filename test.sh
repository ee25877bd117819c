#!/usr/bin/env bash
# Installs what is missing, builds Morvex and runs every test.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
cd "$ROOT"
tools/setup.sh install
tools/setup.sh build build -DMORVEX_TESTS=ON -DMORVEX_BENCH=ON
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build --output-on-failure -j "$jobs"
