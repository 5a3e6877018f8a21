#!/usr/bin/env bash
# Builds everything and runs every test, plain and under AddressSanitizer + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
scripts/deps.sh
configure_and_build default
ctest --preset default -j "$(build_jobs)"
configure_and_build asan
ctest --preset asan -j "$(build_jobs)"
# Fuzz the parsers of outside input for a bounded time
scripts/fuzz.sh 20
scripts/web-test.sh
