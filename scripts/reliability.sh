#!/usr/bin/env bash
# The long reliability runs (ctest runs short ones of each on every build):
#   scripts/reliability.sh [BUILD_DIR]      (default: build, the default preset's)
# The lengths can be set: MONKEY_SEEDS, MONKEY_EVENTS (per seed), SOAK_EVENTS, KILLS. A monkey failure
# prints its seed and event number; WOB_MONKEY_SEED=S WOB_MONKEY_EVENTS=E replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
build=${1:-build}
build_folder "$build" reliability_tests
t=$build/tests/reliability/reliability_tests
WOB_MONKEY_SEEDS=${MONKEY_SEEDS:-50} WOB_MONKEY_EVENTS=${MONKEY_EVENTS:-20000} \
  "$t" --gtest_filter='MonkeyRun.PlaysTheWholeGameWithoutBreakingARule'
WOB_SOAK_EVENTS=${SOAK_EVENTS:-1000000} "$t" --gtest_filter='MonkeyRun.ResidentMemoryStaysFlatInALongRun'
WOB_KILLS=${KILLS:-500} "$t" --gtest_filter='Kill.SlotFilesAreNeverCut'
