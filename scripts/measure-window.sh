#!/usr/bin/env bash
# measure-window.sh - start a program in a fresh Xvfb (or the one on $DISPLAY) with a fresh HOME and
# print ONE line of JSON: time to first mapped window, to the first frame that differs from the empty
# screen, until the screen stops changing, idle CPU, peak/current RSS, CPU while a synthetic pointer
# drags in circles. scripts/perf.sh runs the game and its peers through it, side by side.
# Needs: Xvfb xdotool imagemagick(import, compare, convert) x11-utils(xdpyinfo) procps jq util-linux(unshare)
#        python3 and libX11 (the first frame, looked for every few milliseconds)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

usage() { cat <<'EOF'
usage: measure-window.sh [options] -- PROGRAM [ARGS...]
       measure-window.sh [options] 'COMMAND LINE'      (one string: run as bash -c "exec COMMAND LINE")
Env vars can be set with `env VAR=... PROGRAM` (env execs, so the PID stays the program's).
options:
  --display N         first X display number to try (default 91; the next free one is used)
  --on-display        run on the X server of $DISPLAY (its screen as it is) instead of a fresh Xvfb
  --screen WxHxD      Xvfb screen (default 1280x800x24)
  --prep 'SHELL'      snippet run before launch with HOME=<the fresh temp home> (e.g. write a config)
  --shot FILE.png     save the settled screenshot, scaled 50%, as 256-colour PNG
  --shot-drag FILE    save a screenshot right after the drag, scaled 50%
  --shot-early FILE   save the frame at settle_ms (the --stable criterion), scaled 50%
  --timeline FILE     write "ms_since_launch AE_vs_previous_frame" for every screenshot
  --drag-from X,Y     press the button here, then circle (default: press on the circle itself)
  --drag-from-cmd SH  a snippet run just before the drag that prints X,Y (screen pixels) to press at;
                      it sees PROG_LOG (the program's output so far) and WIN_X WIN_Y WIN_W WIN_H
  --no-drag           skip the drag measurement
  --net               keep the host network (default: program runs under `unshare -n`: loopback only)
  --settle-timeout S  stop waiting for a still screen after S s (default 60)
  --stable N          identical consecutive screenshots that count as settled (default 2)
  --strict N          also wait for N identical consecutive screenshots (default 10, ~1 s)
  --keep              keep the temp dir (path printed on stderr)
env: SETTLE_WAIT=5 IDLE_SECS=10 DRAG_SECS=5 SHOT_MS=100 MAP_TIMEOUT=60 (seconds unless _MS)
Times are ms from just before the launch. first_paint_ms = capture start of the first frame
that differs from the empty screen (taken before launch), the screen read every few milliseconds from
before the launch on (first_paint_coarse_ms: the same from the 100 ms screenshots, as the tool
first read it). settle_ms = capture start of the first frame of the
first run of --stable identical frames (a blank window counts); settle_painted_ms likewise but
the frames must differ from the empty screen; settle_strict_ms likewise for --strict. CPU % is of one
core: delta(utime+stime+cutime+cstime) over the program and all its descendants / wall time.
EOF
}

DISP0=91 XSCREEN=1280x800x24 PREP="" SHOT="" SHOT_DRAG="" SHOT_EARLY="" TIMELINE="" DRAG_FROM="" DRAG=1 NET=0 KEEP=0
DRAG_FROM_CMD="" ON_DISPLAY=0
SETTLE_TIMEOUT=60 STABLE_N=2 STRICT_N=10
SETTLE_WAIT=${SETTLE_WAIT:-5} IDLE_SECS=${IDLE_SECS:-10} DRAG_SECS=${DRAG_SECS:-5}
SHOT_MS=${SHOT_MS:-100} MAP_TIMEOUT=${MAP_TIMEOUT:-60}
while [ $# -gt 0 ]; do
  case "$1" in
    --display) DISP0=$2; shift 2;;
    --on-display) ON_DISPLAY=1; shift;;
    --drag-from-cmd) DRAG_FROM_CMD=$2; shift 2;;
    --screen) XSCREEN=$2; shift 2;;
    --prep) PREP=$2; shift 2;;
    --shot) SHOT=$2; shift 2;;
    --shot-drag) SHOT_DRAG=$2; shift 2;;
    --shot-early) SHOT_EARLY=$2; shift 2;;
    --timeline) TIMELINE=$2; shift 2;;
    --drag-from) DRAG_FROM=$2; shift 2;;
    --no-drag) DRAG=0; shift;;
    --net) NET=1; shift;;
    --settle-timeout) SETTLE_TIMEOUT=$2; shift 2;;
    --stable) STABLE_N=$2; shift 2;;
    --strict) STRICT_N=$2; shift 2;;
    --keep) KEEP=1; shift;;
    -h|--help) usage; exit 0;;
    --) shift; break;;
    -*) echo "measure.sh: unknown option $1" >&2; usage >&2; exit 2;;
    *) break;;
  esac
done
[ $# -ge 1 ] || { usage >&2; exit 2; }
if [ $# -eq 1 ]; then CMD=(bash -c "exec $1"); CMDSTR=$1; else CMD=("$@"); CMDSTR="$*"; fi

HZ=$(getconf CLK_TCK)
TMP=$(mktemp -d /tmp/peer-measure.XXXXXX)
H=$TMP/home S=$TMP/shots
mkdir -p "$H/.run" "$S"; chmod 700 "$H/.run"
PID="" XVFB_PID="" CMP_PID="" OWN_XVFB=1 FP_PID=""

now_ms() { local t=$EPOCHREALTIME; echo $(( ${t%.*} * 1000 + 10#${t#*.} / 1000 )); }
sleep_ms() { (( $1 > 0 )) && sleep "$(awk -v m="$1" 'BEGIN{printf "%.3f", m/1000}')"; return 0; }
log() { echo "measure.sh: $*" >&2; }

# PID given and all its live descendants
tree() {
  ps -e -o pid=,ppid= | awk -v root="$1" '{p[$1]=$2}
    END{ seen[root]=1; n=1; while(n){n=0; for(k in p) if(!(k in seen) && (p[k] in seen)){seen[k]=1; n=1}}
         for(k in seen) print k }'
}
# utime+stime+cutime+cstime (clock ticks) summed over the given PIDs (threads included by the kernel)
ticks() {
  local sum=0 pid st a
  for pid in "$@"; do
    st=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    read -r -a a <<< "${st##*) }"        # a[0] is field 3 (state)
    sum=$(( sum + a[11] + a[12] + a[13] + a[14] ))
  done
  echo "$sum"
}
# utime+stime of the threads of PID whose name starts with llvmpipe (Mesa software GL rasteriser)
lp_ticks() {
  local sum=0 t st a
  for t in /proc/"$1"/task/*; do
    case "$(cat "$t/comm" 2>/dev/null)" in llvmpipe*) ;; *) continue;; esac
    st=$(cat "$t/stat" 2>/dev/null) || continue
    read -r -a a <<< "${st##*) }"
    sum=$(( sum + a[11] + a[12] ))
  done
  echo "$sum"
}
pct() { awk -v t="$1" -v hz="$HZ" -v ms="$2" 'BEGIN{ if (ms<=0) print "null"; else printf "%.1f", 100*t/hz/(ms/1000) }'; }
status_kb() { awk -v k="$2:" '$1==k{print $2}' "/proc/$1/status" 2>/dev/null; }
jnum() { [ -n "${1:-}" ] && echo "$1" || echo null; }

cleanup() {
  local k kids
  [ -n "$CMP_PID" ] && kill "$CMP_PID" 2>/dev/null
  [ -n "$FP_PID" ] && kill "$FP_PID" 2>/dev/null
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then
    kids=$(tree "$PID" | grep -vx "$PID")
    kill -TERM "$PID" 2>/dev/null
    for _ in $(seq 30); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$PID" 2>/dev/null && kill -KILL "$PID" 2>/dev/null   # e.g. Tux Paint ignores SIGTERM
    for k in $kids; do kill -KILL "$k" 2>/dev/null; done
    wait "$PID" 2>/dev/null
  fi
  if [ -n "$XVFB_PID" ] && [ "$OWN_XVFB" = 1 ]; then kill -TERM "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; fi
  if [ "$KEEP" = 1 ]; then log "kept $TMP"; else rm -rf "$TMP"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP PIPE

fail() {  # print a JSON line with the error, exit 1
  jq -nc --arg cmd "$CMDSTR" --arg err "$1" '{cmd:$cmd, error:$err}'
  [ -s "$TMP/prog.log" ] && { log "last program output:"; tail -5 "$TMP/prog.log" >&2; }
  exit 1
}

# ---- fresh Xvfb on a free display, or the server already there ----
D=$DISP0
if [ "$ON_DISPLAY" = 1 ]; then
  D=${DISPLAY:-}; D=${D#*:}; D=${D%%.*}
  [ -n "$D" ] || fail "--on-display without a DISPLAY"
  OWN_XVFB=0
  XVFB_PID=$(tr -d ' \n' < "/tmp/.X$D-lock" 2>/dev/null)
  xdpyinfo -display ":$D" >/dev/null 2>&1 || fail "no X server on :$D"
  XSCREEN=$(xdpyinfo -display ":$D" | awk '/dimensions:/{print $2; exit}')x$(xdpyinfo -display ":$D" | awk '/depth of root window:/{print $5; exit}')
fi
if [ "$ON_DISPLAY" = 0 ]; then
  start_xvfb "$XSCREEN" "$D" "$TMP/xvfb.log" || fail "could not start Xvfb"
  D=$XVFB_DISPLAY
fi
export DISPLAY=":$D"

import -window root "$TMP/empty.ppm" 2>/dev/null   # empty screen, for first_paint_ms

# ---- fresh HOME, optional preparation ----
if [ -n "$PREP" ]; then HOME=$H bash -c "$PREP" >"$TMP/prep.log" 2>&1 || fail "--prep failed"; fi
# own network namespace with only "lo" up; sh and unshare exec, so $! stays the program's PID
PRE=(); [ "$NET" = 1 ] || PRE=(unshare -n -- sh -c 'ip link set lo up 2>/dev/null; exec "$@"' sh)

# ---- the first frame, looked for every few milliseconds by a reader of the screen started now ----
# It reads the empty screen first, says so, and then prints the wall-clock time (ms) of the start of
# the first reading that differs from it ("none" after MAP_TIMEOUT).
FIRST_PAINT_PY='
import ctypes, ctypes.util, os, sys, time
x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p; x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong; x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x.XFree.argtypes = [ctypes.c_void_p]
class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]
d = x.XOpenDisplay(None)
if not d: print("none", flush=True); sys.exit(0)
root, w, h = x.XDefaultRootWindow(d), x.XDisplayWidth(d, 0), x.XDisplayHeight(d, 0)
# One row of pixels every 16: any window shows in several, and reading them keeps the server nearly
# as free for the program as reading nothing (the whole screen would take it ten milliseconds a time).
def grab():
    out = []
    for y in range(0, h, 16):
        p = x.XGetImage(d, root, 0, y, w, 1, 0xFFFFFFFF, 2)
        if not p: return b""
        im = XImage.from_address(p)
        out.append(ctypes.string_at(im.data, im.bytes_per_line))
        x.XFree(im.data); x.XFree(p)
    return b"".join(out)
empty = grab()
print("ready", flush=True)
limit = time.time() + float(sys.argv[1])
while time.time() < limit:
    t = time.time()
    if grab() != empty: print(int(t * 1000), flush=True); sys.exit(0)
    time.sleep(0.002)
print("none", flush=True)
'
FP_OUT=$TMP/first-paint.txt
DISPLAY=":$D" python3 -c "$FIRST_PAINT_PY" "$MAP_TIMEOUT" > "$FP_OUT" 2>/dev/null &
FP_PID=$!
for _ in $(seq 200); do grep -q ready "$FP_OUT" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$FP_OUT" 2>/dev/null || log "the screen reader did not start: first_paint_ms from the screenshots only"

# ---- launch ----
T0=$(now_ms)
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
    -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY \
    HOME="$H" XDG_RUNTIME_DIR="$H/.run" DISPLAY=":$D" \
    "${PRE[@]}" "${CMD[@]}" >"$TMP/prog.log" 2>&1 </dev/null &
PID=$!

# ---- a. first mapped window ----
WIN=""
while :; do
  kill -0 "$PID" 2>/dev/null || fail "program exited before mapping a window"
  WIN=$(xdotool search --onlyvisible --pid "$PID" 2>/dev/null | head -1)
  [ -n "$WIN" ] && break
  (( $(now_ms) - T0 > MAP_TIMEOUT * 1000 )) && fail "no visible window after ${MAP_TIMEOUT}s"
  sleep 0.01
done
MAP_MS=$(( $(now_ms) - T0 ))

# ---- a. screen stops changing: root screenshots every SHOT_MS, compare -metric AE ----
# compare of (i-1,i) runs in the background while frame i+1 is captured, to keep the pace.
declare -a TS
SETTLE_MS="" SETTLE_P_MS="" STRICT_MS="" PAINT_MS="" RUN=1 RUNSTART=0 NSHOTS=1 NCHANGES=0
TSTART=$(now_ms); TS[0]=$TSTART
import -window root "$S/0.ppm" 2>/dev/null
cmp -s "$S/0.ppm" "$TMP/empty.ppm" || PAINT_MS=$(( TS[0] - T0 ))
COARSE_MS=$PAINT_MS
i=0
judge() {  # $1 = frame j whose AE against j-1 is in $S/ae.$j
  local j=$1 ae
  # first frame not identical to the empty screen (byte-equal PPMs <=> equal pixels)
  [ -z "$PAINT_MS" ] && ! cmp -s "$S/$j.ppm" "$TMP/empty.ppm" && PAINT_MS=$(( TS[j] - T0 )) && COARSE_MS=$PAINT_MS
  ae=$(tr -d ' \n' < "$S/ae.$j" 2>/dev/null)
  echo "$(( TS[j] - T0 )) ${ae:-?}" >> "$TMP/timeline.txt"
  if [ "$ae" = "0" ]; then RUN=$((RUN+1)); else RUN=1; RUNSTART=$j; NCHANGES=$((NCHANGES+1)); fi
  if [ -z "$SETTLE_MS" ] && (( RUN >= STABLE_N )); then
    SETTLE_MS=$(( TS[RUNSTART] - T0 ))
    [ -n "$SHOT_EARLY" ] && convert "$S/$j.ppm" -resize 50% -colors 256 PNG8:"$SHOT_EARLY"
  fi
  [ -z "$SETTLE_P_MS" ] && (( RUN >= STABLE_N )) && ! cmp -s "$S/$j.ppm" "$TMP/empty.ppm" \
    && SETTLE_P_MS=$(( TS[RUNSTART] - T0 ))
  (( RUN >= STRICT_N )) && STRICT_MS=$(( TS[RUNSTART] - T0 ))
  rm -f "$S/$((j-2)).ppm" "$S/ae.$j"
}
while :; do
  kill -0 "$PID" 2>/dev/null || fail "program exited while settling"
  i=$((i+1))
  sleep_ms $(( TSTART + i * SHOT_MS - $(now_ms) ))
  TS[i]=$(now_ms)
  import -window root "$S/$i.ppm" 2>/dev/null
  NSHOTS=$((NSHOTS+1))
  if [ -n "$CMP_PID" ]; then wait "$CMP_PID"; CMP_PID=""; judge $((i-1)); fi
  [ -n "$STRICT_MS" ] && break
  compare -metric AE "$S/$((i-1)).ppm" "$S/$i.ppm" null: 2>"$S/ae.$i" & CMP_PID=$!
  (( TS[i] - T0 > SETTLE_TIMEOUT * 1000 )) && { wait "$CMP_PID"; CMP_PID=""; judge "$i"; break; }
done
LAST="$S/$i.ppm"
# The screen reader's first frame, where it saw one (it started reading before the launch).
for _ in $(seq 100); do [ -s "$FP_OUT" ] && [ "$(wc -l < "$FP_OUT")" -ge 2 ] && break; sleep 0.05; done
FP=$(sed -n 2p "$FP_OUT" 2>/dev/null)
[[ "$FP" =~ ^[0-9]+$ ]] && PAINT_MS=$(( FP - T0 ))
[ -n "$SHOT" ] && convert "$LAST" -resize 50% -colors 256 PNG8:"$SHOT"
[ -n "$TIMELINE" ] && { echo "$MAP_MS map"; cat "$TMP/timeline.txt"; } > "$TIMELINE"

# ---- b. idle CPU ----
sleep "$SETTLE_WAIT"
P1=$(ticks $(tree "$PID")) X1=$(ticks "$XVFB_PID") L1=$(lp_ticks "$PID") W1=$(now_ms)
sleep "$IDLE_SECS"
P2=$(ticks $(tree "$PID")) X2=$(ticks "$XVFB_PID") L2=$(lp_ticks "$PID") W2=$(now_ms)
kill -0 "$PID" 2>/dev/null || fail "program exited during idle sample"
IDLE_CPU=$(pct $((P2-P1)) $((W2-W1)))
XVFB_IDLE_CPU=$(pct $((X2-X1)) $((W2-W1)))
LP_IDLE_CPU=$(pct $((L2-L1)) $((W2-W1)))

# ---- c. memory ----
HWM=$(status_kb "$PID" VmHWM) RSS=$(status_kb "$PID" VmRSS) THREADS=$(status_kb "$PID" Threads)
LLVMPIPE=$(cat /proc/"$PID"/task/*/comm 2>/dev/null | grep -c '^llvmpipe')   # Mesa software-GL workers
KIDS=$(tree "$PID" | grep -vx "$PID" | wc -l)
KIDS_RSS=0; for k in $(tree "$PID" | grep -vx "$PID"); do v=$(status_kb "$k" VmRSS); KIDS_RSS=$(( KIDS_RSS + ${v:-0} )); done

# ---- d. drag in circles around the window centre ----
DRAG_CPU="" XVFB_DRAG_CPU="" LP_DRAG_CPU="" DRAG_MS="" HWM_DRAG=""
if [ "$DRAG" = 1 ]; then
  # The window found at launch may be gone by now (Tux Paint replaces its first one): the program's
  # visible windows as they are now, the first whose geometry can be read.
  GEOM=""
  for w in $(xdotool search --onlyvisible --pid "$PID" 2>/dev/null) "$WIN"; do
    GEOM=$(xdotool getwindowgeometry --shell "$w" 2>/dev/null) && [ -n "$GEOM" ] && { WIN=$w; break; }
  done
  [ -n "$GEOM" ] || fail "no window of the program to drag on"
  eval "$GEOM"   # WINDOW X Y WIDTH HEIGHT SCREEN
  drag_circle "$X" "$Y" "$WIDTH" "$HEIGHT"
  FX=$((CIRCLE_X + CIRCLE_R)) FY=$CIRCLE_Y
  [ -n "$DRAG_FROM" ] && { FX=${DRAG_FROM%,*}; FY=${DRAG_FROM#*,}; }
  if [ -n "$DRAG_FROM_CMD" ]; then
    AT=$(PROG_LOG="$TMP/prog.log" WIN_X=$X WIN_Y=$Y WIN_W=$WIDTH WIN_H=$HEIGHT bash -c "$DRAG_FROM_CMD")
    [[ "$AT" =~ ^[0-9]+,[0-9]+$ ]] || fail "--drag-from-cmd gave no X,Y (${AT:0:80})"
    FX=${AT%,*} FY=${AT#*,}
  fi
  mapfile -t MOVES < <(drag_moves "$FX" "$FY" "$DRAG_SECS")
  xdotool mousemove "$FX" "$FY" sleep 0.2
  P1=$(ticks $(tree "$PID")) X1=$(ticks "$XVFB_PID") L1=$(lp_ticks "$PID") W1=$(now_ms)
  xdotool mousedown 1 "${MOVES[@]}" mouseup 1
  P2=$(ticks $(tree "$PID")) X2=$(ticks "$XVFB_PID") L2=$(lp_ticks "$PID") W2=$(now_ms)
  kill -0 "$PID" 2>/dev/null || fail "program exited during drag"
  DRAG_MS=$((W2-W1)); DRAG_CPU=$(pct $((P2-P1)) "$DRAG_MS"); XVFB_DRAG_CPU=$(pct $((X2-X1)) "$DRAG_MS")
  LP_DRAG_CPU=$(pct $((L2-L1)) "$DRAG_MS")
  HWM_DRAG=$(status_kb "$PID" VmHWM)
  [ -n "$SHOT_DRAG" ] && { sleep 0.3; import -window root -resize 50% -colors 256 PNG8:"$SHOT_DRAG" 2>/dev/null; }
fi

jq -nc --arg cmd "$CMDSTR" --arg display ":$D" --arg screen "$XSCREEN" --argjson net "$NET" --argjson launch "$T0" \
  --argjson map_ms "$MAP_MS" --argjson first_paint_ms "$(jnum "$PAINT_MS")" --argjson first_paint_coarse_ms "$(jnum "${COARSE_MS:-}")" --argjson settle_ms "$(jnum "$SETTLE_MS")" --argjson settle_painted_ms "$(jnum "$SETTLE_P_MS")" --argjson settle_strict_ms "$(jnum "$STRICT_MS")" \
  --argjson shots "$NSHOTS" --argjson changes "$NCHANGES" \
  --argjson idle_cpu_pct "$(jnum "$IDLE_CPU")" --argjson xvfb_idle_cpu_pct "$(jnum "$XVFB_IDLE_CPU")" --argjson llvmpipe_idle_cpu_pct "$(jnum "$LP_IDLE_CPU")" \
  --argjson peak_rss_kb "$(jnum "$HWM")" --argjson rss_kb "$(jnum "$RSS")" --argjson threads "$(jnum "$THREADS")" --argjson llvmpipe_threads "$LLVMPIPE" \
  --argjson child_procs "$KIDS" --argjson child_rss_kb "$KIDS_RSS" \
  --argjson drag_ms "$(jnum "$DRAG_MS")" --argjson drag_cpu_pct "$(jnum "$DRAG_CPU")" \
  --argjson xvfb_drag_cpu_pct "$(jnum "$XVFB_DRAG_CPU")" --argjson llvmpipe_drag_cpu_pct "$(jnum "$LP_DRAG_CPU")" --argjson peak_rss_after_drag_kb "$(jnum "$HWM_DRAG")" \
  '{cmd:$cmd, launch_epoch_ms:$launch, display:$display, screen:$screen, host_net:($net==1), map_ms:$map_ms, first_paint_ms:$first_paint_ms, first_paint_coarse_ms:$first_paint_coarse_ms, settle_ms:$settle_ms, settle_painted_ms:$settle_painted_ms,
    settle_strict_ms:$settle_strict_ms, shots:$shots, screen_changes:$changes, idle_cpu_pct:$idle_cpu_pct,
    xvfb_idle_cpu_pct:$xvfb_idle_cpu_pct, llvmpipe_idle_cpu_pct:$llvmpipe_idle_cpu_pct, peak_rss_kb:$peak_rss_kb, rss_kb:$rss_kb, threads:$threads, llvmpipe_threads:$llvmpipe_threads,
    child_procs:$child_procs, child_rss_kb:$child_rss_kb, drag_ms:$drag_ms, drag_cpu_pct:$drag_cpu_pct,
    xvfb_drag_cpu_pct:$xvfb_drag_cpu_pct, llvmpipe_drag_cpu_pct:$llvmpipe_drag_cpu_pct, peak_rss_after_drag_kb:$peak_rss_after_drag_kb}'
