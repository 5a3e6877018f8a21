#!/usr/bin/env bash
# Builds everything and runs every test, plain and under AddressSanitizer + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
# Fuzz the parsers of outside input for a bounded time
scripts/fuzz.sh 20
scripts/web-test.sh
