#!/usr/bin/env bash
# The CPU a circling drag of piece 1 of jigsaw 1 costs the game, to the millisecond: the same drag the
# side-by-side rows of scripts/perf.sh make (60 moves a second, one turn a second, 5 s), on a fresh
# Xvfb, read with `perf stat` (task-clock of the whole process) rather than the 10 ms ticks of /proc.
#   scripts/drag-profile.sh [ROUNDS]   one line a round (the engine drawing the window)
#   PROFILE=FILE      also record where the time goes (perf record with DWARF call stacks; perf report -i FILE)
#   SYSCALLS=FILE     also count the system calls (strace -c -f)
#   BUILD=DIR         the build to run (default build/, made by scripts/perf.sh or the default preset)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
scripts/deps.sh xdotool x11-utils jq linux-perf strace >/dev/null
ROUNDS=${1:-3} BUILD=${BUILD:-build}
GAME=$(realpath "$BUILD/wobble-puzzles")
WORK=$(mktemp -d /tmp/wob-drag.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
for round in $(seq "$ROUNDS"); do
  start_xvfb 1280x800x24 $((100 + RANDOM % 400)) "$WORK/xvfb.log" || { echo "round $round: Xvfb would not start" >&2; exit 1; }
  XP=$XVFB_PID
  export DISPLAY=":$XVFB_DISPLAY"
  mkdir -p "$WORK/data$round"
  "$GAME" --size 1280x768 --renderer software --measure \
    --script scripts/jigsaw1.script --data-dir "$WORK/data$round" > "$WORK/game.log" 2>&1 & PID=$!
  where=""
  for _ in $(seq 300); do where=$(grep '"ev":"where"' "$WORK/game.log" | tail -1 || true); [ -n "$where" ] && break; sleep 0.1; done
  [ -n "$where" ] || { echo "round $round: the game never said where piece 1 is" >&2; kill "$PID" "$XP"; exit 1; }
  WIN=$(xdotool search --onlyvisible --pid "$PID" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$WIN")"
  FX=$(jq -r --argjson x "$X" '.window_x + $x | floor' <<< "$where")
  FY=$(jq -r --argjson y "$Y" '.window_y + $y | floor' <<< "$where")
  drag_circle "$X" "$Y" "$WIDTH" "$HEIGHT"
  mapfile -t MOVES < <(drag_moves "$FX" "$FY" 5)
  sleep 1
  xdotool mousemove "$FX" "$FY" sleep 0.2
  perf stat -e task-clock -p "$PID" -o "$WORK/stat.txt" >/dev/null 2>&1 & PS=$!
  [ -n "${PROFILE:-}" ] && { perf record -F 4999 --call-graph dwarf,16384 -p "$PID" -o "$PROFILE" >/dev/null 2>&1 & PR=$!; }
  [ -n "${SYSCALLS:-}" ] && { strace -c -f -p "$PID" -o "$SYSCALLS" 2>/dev/null & SC=$!; }
  sleep 0.3
  xdotool mousedown 1 "${MOVES[@]}" mouseup 1
  kill -INT "$PS"; wait "$PS" || true
  [ -n "${PROFILE:-}" ] && { kill -INT "$PR"; wait "$PR" || true; }
  [ -n "${SYSCALLS:-}" ] && { kill -INT "$SC"; wait "$SC" || true; }
  awk -v r="$round" '/task-clock/{ms=$1} /seconds time elapsed/{s=$1} END{printf "round %d: %s ms of CPU in %.2f s: %.2f %% of a core\n", r, ms, s, ms/(s*10)}' "$WORK/stat.txt"
  kill "$PID"; wait "$PID" 2>/dev/null || true
  kill "$XP"; wait "$XP" 2>/dev/null || true
done
