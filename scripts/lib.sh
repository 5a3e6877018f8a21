# What the scripts share; sourced (`. scripts/lib.sh`), never run. Functions only: sourcing it
# changes nothing else, so it suits scripts with and without `set -e`.

WOB_SCRIPTS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# ---- installing ----

# need_command COMMAND PACKAGE...: installs the packages (through deps.sh, with everything else the
# game needs) when COMMAND is not on the PATH; a command from elsewhere (an SDK of one's own) is kept.
need_command() {
  local command=$1
  shift
  command -v "$command" >/dev/null 2>&1 || "$WOB_SCRIPTS/deps.sh" "$@"
}

# web_test_modules: node and npm, and the browser tests' npm packages (web/test/package-lock.json),
# installed once; later runs find them in web/test/node_modules.
web_test_modules() {
  need_command node nodejs npm || return
  [ -d "$WOB_SCRIPTS/../web/test/node_modules/playwright-core" ] ||
    (cd "$WOB_SCRIPTS/../web/test" && npm ci --no-audit --no-fund)
}

# ---- building ----

# build_jobs: how many compiles (and tests) run at once: WOB_JOBS, or one for each processor.
build_jobs() { echo "${WOB_JOBS:-$(nproc)}"; }

# configure_and_build PRESET [TARGET...]: configures the CMake preset (quietly) and builds its
# targets, or all of them.
configure_and_build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$(build_jobs)" ${1:+--target "$@"}
}

# build_folder DIR [TARGET...]: builds a folder configured already (a preset's, or one made by hand).
build_folder() {
  local dir=$1
  shift
  cmake --build "$dir" -j "$(build_jobs)" ${1:+--target "$@"}
}

# ---- a screen and a pointer ----

# start_xvfb SCREEN FIRST LOG: a fresh Xvfb with one screen SCREEN (WxHxD) on the first free display
# from number FIRST on (a display that will not start is passed over, fifty at most), its output in
# LOG. Sets XVFB_PID and XVFB_DISPLAY (the number) once the server answers; returns 1 if none did.
start_xvfb() {
  local screen=$1 d=$2 log=$3 _try _wait
  XVFB_PID="" XVFB_DISPLAY=""
  for _try in $(seq 50); do
    while [ -e "/tmp/.X11-unix/X$d" ] || [ -e "/tmp/.X$d-lock" ]; do d=$((d + 1)); done
    Xvfb ":$d" -screen 0 "$screen" -nolisten tcp -noreset >"$log" 2>&1 &
    XVFB_PID=$!
    for _wait in $(seq 100); do
      kill -0 "$XVFB_PID" 2>/dev/null || break
      if xdpyinfo -display ":$d" >/dev/null 2>&1; then XVFB_DISPLAY=$d; return 0; fi
      sleep 0.05
    done
    kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; XVFB_PID=""; d=$((d + 1))
  done
  return 1
}

# drag_circle X Y WIDTH HEIGHT: the circle a drag goes round in a window at X,Y of WIDTH x HEIGHT:
# sets CIRCLE_X, CIRCLE_Y (its centre, the window's) and CIRCLE_R (a fifth of the shorter side).
drag_circle() {
  CIRCLE_X=$(($1 + $3 / 2)) CIRCLE_Y=$(($2 + $4 / 2))
  CIRCLE_R=$(( ($3 < $4 ? $3 : $4) / 5 ))
}

# drag_moves FROM_X FROM_Y SECONDS: xdotool's words, one a line, for a finger that glides from the
# press point to the circle of drag_circle in 20 steps, then goes round it once a second for SECONDS,
# 60 moves a second. Use: mapfile -t MOVES < <(drag_moves ...); xdotool mousedown 1 "${MOVES[@]}" mouseup 1
drag_moves() {
  awk -v fx="$1" -v fy="$2" -v cx="$CIRCLE_X" -v cy="$CIRCLE_Y" -v r="$CIRCLE_R" -v n=$(($3 * 60)) 'BEGIN{
      for(k=1;k<=20;k++){ printf "mousemove\n%d\n%d\nsleep\n0.016\n", fx+(cx+r-fx)*k/20, fy+(cy-fy)*k/20 }
      for(k=0;k<n;k++){ a=6.283185307*k/60; printf "mousemove\n%d\n%d\nsleep\n0.0167\n", cx+r*cos(a), cy+r*sin(a) } }'
}
