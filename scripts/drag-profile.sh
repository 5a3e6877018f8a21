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
scripts/deps.sh xdotool x11-utils jq linux-perf strace >/dev/null
ROUNDS=${1:-3} BUILD=${BUILD:-build}
GAME=$(realpath "$BUILD/wobble-puzzles")
WORK=$(mktemp -d /tmp/wob-drag.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
# The script that opens jigsaw 1, plays it and reports where piece 1 is (perf.py's own).
python3 -c 'import re,sys; print(re.search(r"JIGSAW1_SCRIPT = \"\"\"(.*?)\"\"\"", open(sys.argv[1]).read(), re.S).group(1), end="")' \
  scripts/perf.py > "$WORK/jigsaw1.script"
for round in $(seq "$ROUNDS"); do
  D=$((100 + RANDOM % 400)); while [ -e "/tmp/.X$D-lock" ]; do D=$((D + 1)); done
  Xvfb ":$D" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & XP=$!
  for _ in $(seq 50); do xdpyinfo -display ":$D" >/dev/null 2>&1 && break; sleep 0.1; done
  export DISPLAY=":$D"
  mkdir -p "$WORK/data$round"
  "$GAME" --size 1280x768 --renderer software --measure \
    --script "$WORK/jigsaw1.script" --data-dir "$WORK/data$round" > "$WORK/game.log" 2>&1 & PID=$!
  where=""
  for _ in $(seq 300); do where=$(grep '"ev":"where"' "$WORK/game.log" | tail -1 || true); [ -n "$where" ] && break; sleep 0.1; done
  [ -n "$where" ] || { echo "round $round: the game never said where piece 1 is" >&2; kill "$PID" "$XP"; exit 1; }
  WIN=$(xdotool search --onlyvisible --pid "$PID" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$WIN")"
  FX=$(jq -r --argjson x "$X" '.window_x + $x | floor' <<< "$where")
  FY=$(jq -r --argjson y "$Y" '.window_y + $y | floor' <<< "$where")
  CX=$((X + WIDTH / 2)) CY=$((Y + HEIGHT / 2)) R=$(( (WIDTH < HEIGHT ? WIDTH : HEIGHT) / 5 ))
  mapfile -t MOVES < <(awk -v fx="$FX" -v fy="$FY" -v cx="$CX" -v cy="$CY" -v r="$R" 'BEGIN{
    for(k=1;k<=20;k++){ printf "mousemove\n%d\n%d\nsleep\n0.016\n", fx+(cx+r-fx)*k/20, fy+(cy-fy)*k/20 }
    for(k=0;k<300;k++){ a=6.283185307*k/60; printf "mousemove\n%d\n%d\nsleep\n0.0167\n", cx+r*cos(a), cy+r*sin(a) } }')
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
