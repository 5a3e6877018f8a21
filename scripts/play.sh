#!/usr/bin/env bash
# Installs what is missing, builds the game, and starts it in a window.
#   scripts/play.sh [game options]   e.g. --fullscreen, --ads demo, --data-dir DIR
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target wobble-puzzles
exec build/wobble-puzzles "$@"
