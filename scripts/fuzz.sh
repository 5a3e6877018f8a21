#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time on its corpus.
#   scripts/fuzz.sh [SECONDS_EACH]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
secs=${1:-20}
configure_and_build fuzz
for t in slot manifest script; do
  work=build-fuzz/corpus-$t
  mkdir -p "$work"
  echo "fuzzing $t for ${secs}s"
  build-fuzz/tests/fuzz/fuzz_$t -max_total_time="$secs" -max_len=4096 -print_final_stats=1 \
    "$work" tests/fuzz/corpus/$t 2>&1 | grep -E "stat::number_of_executed_units|Done|ERROR|crash" || true
  # a crash leaves a reproducer and fails the run
  if ls crash-* leak-* timeout-* >/dev/null 2>&1; then echo "fuzz_$t found a fault"; exit 1; fi
done
