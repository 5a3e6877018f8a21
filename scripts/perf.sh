#!/usr/bin/env bash
# Measures the game against its performance goals and prints one table: each figure, what it measured,
# its goal, pass or MISS. Builds the default preset, installs Xvfb if it is missing, runs the benchmarks
# (bench/) and the real program in a real window under Xvfb, and keeps every run's output in build/perf/.
# Takes about ten minutes (a play-through of every screen is one of the runs). Not part of test.sh.
#   scripts/perf.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
if ! command -v xvfb-run >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends xvfb xauth
fi
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >build/perf-build.log 2>&1 || { tail -30 build/perf-build.log; exit 1; }
rm -rf build/perf
mkdir -p build/perf
# One X server for every run; the screen a small laptop's.
exec xvfb-run -a -s "-screen 0 1280x800x24" python3 scripts/perf.py build build/perf
