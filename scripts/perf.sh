#!/usr/bin/env bash
# Measures the game against its performance goals and prints one table: each figure, what it measured,
# its goal, pass or MISS. Builds the default preset, installs what the measuring needs when it is
# missing (Xvfb, the reader of windows' tools, and the two peers the game is measured beside: Tux Paint
# and GCompris), runs the benchmarks (bench/) and the real program in a real window under Xvfb, then the
# game and the peers side by side on the same X server (scripts/measure-window.sh, medians of three), and
# keeps every run's output in build/perf/. Takes about twenty minutes. Not part of test.sh.
#   scripts/perf.sh [SECTION...]   (benchmarks start-up play-through drag rest size side-by-side)
#   PERF_ROUNDS=N                  rounds of the side-by-side runs (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
# What the window measurements use, and the peers (Debian's own packages of them).
scripts/deps.sh xdotool imagemagick x11-utils jq procps util-linux iproute2 tuxpaint gcompris-qt
mkdir -p build
configure_and_build default >build/perf-build.log 2>&1 || { tail -30 build/perf-build.log; exit 1; }
rm -rf build/perf
mkdir -p build/perf
# One X server for every run; the screen a small laptop's.
exec xvfb-run -a -s "-screen 0 1280x800x24" python3 scripts/perf.py build build/perf "$@"
