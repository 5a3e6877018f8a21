#!/usr/bin/env python3
"""Measures the game against its performance goals (run by scripts/perf.sh, inside one Xvfb session).

    perf.py BUILD_DIR OUT_DIR [SECTION...]

The benchmarks (bench/) give the board building and the frames of the window's drawing code; the real
program in its real window gives start-up, every screen entered, the drag, the rest and the memory. All
whole-process runs are driven by the program's own options (--script, --measure), and every figure is
printed in one table beside its goal. The side-by-side rows run the game and two peers (Tux Paint,
GCompris) through one reader of windows (measure-window.sh) on the same X server, and give each of our
figures as a ratio of theirs. SECTION picks parts to run (default: all of them): benchmarks, start-up,
play-through, drag, rest, size, side-by-side.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD, OUT = sys.argv[1], sys.argv[2]
SECTIONS = sys.argv[3:]
HERE = os.path.dirname(os.path.abspath(__file__))
GAME = os.path.abspath(os.path.join(BUILD, "wobble-puzzles"))
CONTENT = os.path.join(BUILD, "content")
TICK = os.sysconf("SC_CLK_TCK")
rows = []  # (figure, measured, goal, passed or None)


def row(figure, measured, goal="", passed=None):
    rows.append((figure, measured, goal, passed))


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---- the benchmarks ----

def bench(name, args=(), tag=""):
    path = os.path.join(OUT, name + tag + ".json")
    cmd = [os.path.join(BUILD, "bench", name), "--benchmark_format=json", "--benchmark_out=" + path,
           "--benchmark_out_format=json", *args]
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(path) as f:
        return {b["name"]: b for b in json.load(f)["benchmarks"]}


def ms_of(b):
    unit = {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b.get("time_unit", "ns")]
    return b["real_time"] * unit


# ---- the real program in its window ----

def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime, in clock ticks


def run_window(script_text, extra=(), name="run"):
    """Runs the game with a script in a window; returns (events, spawn time, stats line, /proc marks)."""
    data = tempfile.mkdtemp(prefix="wob-perf-data-")
    script = os.path.join(OUT, name + ".script")
    with open(script, "w") as f:
        f.write(script_text)
    cmd = [GAME, "--measure", "--stats", "--script", script, "--data-dir", data, *extra]
    events, stats, marks = [], None, {}
    spawn = time.time()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=open(os.path.join(OUT, name + ".log"), "w"),
                            text=True)
    for line in proc.stdout:
        line = line.strip()
        if not line.startswith("{"):
            continue
        j = json.loads(line)
        if "ev" not in j:
            stats = j  # --stats: frame-time percentiles and the idle share
            continue
        if j["ev"] == "mark":
            marks[j["name"]] = (time.time(), cpu_ticks(proc.pid))
        events.append(j)
    proc.wait()
    shutil.rmtree(data, ignore_errors=True)
    with open(os.path.join(OUT, name + ".jsonl"), "w") as f:
        for e in events:
            f.write(json.dumps(e) + "\n")
    if proc.returncode != 0:
        raise SystemExit(f"{name}: the game exited with {proc.returncode} (see {OUT}/{name}.log)")
    errors = [e["text"] for e in events if e["ev"] == "error"]
    if errors:
        log(f"{name}: script errors: {errors[:3]}")
    return events, spawn, stats, marks


def first(events, ev, **match):
    for e in events:
        if e["ev"] == ev and all(e.get(k) == v for k, v in match.items()):
            return e
    return None


# Each screen's exits, the screens one tap away, as the game's own links name them: the tour follows
# them, so it needs no count of pages, puzzles or levels.
def screen_exits():
    tool = os.path.join(BUILD, "tools", "wob-web-screens")
    out = subprocess.run([tool, "--exits", CONTENT], check=True, capture_output=True, text=True).stdout
    return {words[0]: words[1:] for words in (line.split() for line in out.splitlines()) if words}


def family(label):
    return re.sub(r"\d+$", "", label)


# Every screen, each entered by a tap on the control that leads there, each played to its win.
def tour_script():
    exits = screen_exits()
    lines = ["await awal", "wait 2.2", "tapto menu", "await menu", "wait 2.2", "tapto jp_menu1"]
    page = "jp_menu1"
    while page:
        lines += [f"await {page}", "wait 1.5"]
        for puzzle in (e for e in exits[page] if family(e) == "js"):
            lines += [f"tapto {puzzle}", f"await {puzzle}", "wait 2.2", "play", "wait 1",
                      f"tapto {page}", f"await {page}", "wait 1.5"]
        after = f"jp_menu{int(page[len('jp_menu'):]) + 1}"
        page = after if after in exits[page] else None
        lines.append(f"tapto {page}" if page else "tapto menu")

    # A mode's levels in the order their Next buttons lead, from the first until Next leads back to
    # one already played; that one's Menu (or Back) leads to the menu.
    def ring(first, settle):
        out, level, played = [], first, set()
        while level not in played:
            played.add(level)
            nxt = next(e for e in exits[level] if family(e) == family(first))
            out += [f"await {level}", f"wait {settle}", "play", "wait 1", f"tapto {nxt}"]
            level = nxt
        return out + [f"await {level}", f"wait {settle}", "tapto menu"]

    lines += ["await menu", "wait 2.2", "tapto pz1"] + ring("pz1", 1)
    lines += ["await menu", "wait 2.2", "tapto dp1"] + ring("dp1", 1.2)
    lines += ["await menu", "wait 2.2", "tapto awal", "await awal", "wait 1", "quit"]
    return "\n".join(lines) + "\n"


REST_SCREENS = [  # (screen, the way there from the one before, what to do once there)
    ("awal", [], []),
    ("menu", ["tapto menu"], []),
    ("jp_menu1", ["tapto jp_menu1"], []),
    ("js1", ["tapto js1"], []),
    ("js1 played", [], ["tap btn_play_1", "wait 1"]),
    ("jp_menu1 again", ["tapto jp_menu1"], []),
    ("menu again", ["tapto menu"], []),
    ("pz1", ["tapto pz1"], []),
    ("pz1 to menu", ["tapto menu"], []),
    ("dp1", ["tapto dp1"], []),
]


def rest_script():
    lines = ["await awal"]
    for name, way, then in REST_SCREENS:
        key = name.replace(" ", "-")
        # the life at rest (a blinking mascot, drifting clouds) stops 6 s after the last touch
        lines += way + ["wait 2.5"] + then + ["wait 5", f"mark rest-begin-{key}", f"cpu begin {key}", "wait 10",
                                                  f"cpu end {key}", f"mark rest-end-{key}"]
    return "\n".join(lines + ["quit"]) + "\n"


DRAG_SCRIPT = """await awal
wait 2.2
tapto menu
wait 2.2
tapto jp_menu1
wait 1.5
tapto jp_menu2
wait 1.5
tapto jp_menu3
wait 1.5
tapto js17
await js17
wait 2.5
tap btn_play_17
wait 1.5
mark drag-begin
cpu begin drag
circle keping5_17 10
cpu end drag
mark drag-end
wait 0.5
quit
"""


def section(name, fn):
    """Runs one part of the suite; a part that cannot measure becomes a MISS row saying why."""
    try:
        fn()
    except Exception as e:  # noqa: BLE001 - whatever it was, the table says so and the rest runs
        row(f"{name}: could not be measured", f"{type(e).__name__}: {e}", "", False)


def main():
    os.makedirs(OUT, exist_ok=True)
    parts = [("benchmarks", benchmarks), ("start-up", startup), ("play-through", playthrough), ("drag", dragging),
             ("rest", resting), ("size", size), ("side-by-side", side_by_side)]
    unknown = set(SECTIONS) - {n for n, _ in parts}
    if unknown:
        raise SystemExit(f"perf.py: no section {', '.join(sorted(unknown))} (there are: {', '.join(n for n, _ in parts)})")
    for name, fn in parts:
        if not SECTIONS or name in SECTIONS:
            section(name, fn)
    print_table()
    if side_rows:
        print_side_table()


def benchmarks():

    log("benchmarks: building boards")
    jb = bench("jigsaw_bench")
    for n, grid in ((17, "4x3"), (9, "3x3"), (1, "3x2")):
        b = jb[f"BM_BuildBoard/puzzle:{n}"]
        t = ms_of(b)
        row(f"2. build a {grid} board with its composed, bevelled pieces (bench)", f"{t:.2f} ms",
            "< 10 ms" if grid == "4x3" else "", (t < 10) if grid == "4x3" else None)

    log("benchmarks: frames of the window's drawing (dummy video driver)")
    fb = bench("frame_bench", ["--benchmark_filter=EnterScreen"], "-enter")
    # The drag frames five times over, their median: one run on a shared machine can be off by half.
    drags = bench("frame_bench", ["--benchmark_filter=DragFrame", "--benchmark_repetitions=5",
                                  "--benchmark_report_aggregates_only=true"], "-drag")

    # Google Benchmark names a run by its arguments and options: "BM_DragFrame/width:1600/iterations:..",
    # and the median of repetitions "..._median".
    def named(prefix):
        for k, v in drags.items():
            if k.startswith(prefix + "/") and k.endswith("_median"):
                return v
        return None
    drag = named("BM_DragFrame/width:1600/renderer:0")
    if drag:
        row("4. one frame dragging a piece over a scattered 4x3 board, the engine drawing, 1600x960, p99 (bench, median of 5)",
            f"{drag['p99_ms']:.3f} ms (p50 {drag['p50_ms']:.3f}, max {drag['max_ms']:.3f}; {drag.get('label', '')})",
            "< 2 ms", drag["p99_ms"] < 2)
    drag2 = named("BM_DragFrame/width:1280/renderer:0")
    if drag2:
        row("   the same at 1280x768, the engine drawing (bench)", f"{drag2['p99_ms']:.3f} ms (max {drag2['max_ms']:.3f})", "", None)
    entries = {k.split("/")[1]: v for k, v in fb.items() if k.startswith("BM_EnterScreen/")}
    failed = sorted(k for k, v in entries.items() if "max_ms" not in v)
    if failed:
        row("3. screens the benchmark could not enter", ", ".join(failed), "none", False)
    entries = {k: v for k, v in entries.items() if "max_ms" in v}
    if entries:
        worst = max(entries, key=lambda k: entries[k]["max_ms"])
        row("3. longest frame entering any screen, 1280x768, offscreen (bench)",
            f"{entries[worst]['max_ms']:.2f} ms ({worst}; {len(entries)} screens)", "< 16 ms",
            entries[worst]["max_ms"] < 16)
        if "js24" in entries:
            row("   entering js24 (bench)", f"{entries['js24']['max_ms']:.2f} ms", "< 16 ms",
                entries["js24"]["max_ms"] < 16)



def startup():
    log("window: start-up, five times")
    firsts, readies, stats = [], [], None
    for i in range(5):
        ev, spawn, st, _ = run_window("await awal\nwait 0.2\nquit\n", name=f"startup{i}")
        firsts.append((first(ev, "first_frame")["wall"] - spawn) * 1000)
        ready = first(ev, "ready")
        readies.append((ready["wall"] - spawn - ready["intro_s"]) * 1000)
        stats = st
    renderer = first(ev, "window")["renderer"]
    row("1. start-up to the first painted frame, real window (median of 5)",
        f"{statistics.median(firsts):.0f} ms (max {max(firsts):.0f}; renderer: {renderer})", "< 100 ms",
        statistics.median(firsts) < 100)
    row("1. start-up to the title ready for a tap, less the 2.5 s intro (median of 5)",
        f"{statistics.median(readies):.0f} ms (max {max(readies):.0f})", "< 150 ms", statistics.median(readies) < 150)
    if stats:
        row("--stats in the window (a start-up run)",
            f"{stats['frames']} frames, p50 {stats['p50_ms']:.2f} ms, p99 {stats['p99_ms']:.2f} ms, "
            f"idle {stats['idle_share'] * 100:.0f} %", "printed at quit", True)


def playthrough():
    log("window: every screen, played through (a few minutes)")
    ev, spawn, tour_stats, _ = run_window(tour_script(), name="tour")
    enters = [e for e in ev if e["ev"] == "enter"]
    screens = {e["label"] for e in enters}
    worst = max(enters, key=lambda e: e["longest_ms"])
    js24 = [e for e in enters if e["label"] == "js24"]
    row("3. longest frame entering any screen, real window, by taps",
        f"{worst['longest_ms']:.2f} ms ({worst['label']}; {len(screens)} screens entered)", "< 16 ms",
        worst["longest_ms"] < 16)
    if js24:
        row("   entering js24, real window", f"{js24[0]['longest_ms']:.2f} ms", "< 16 ms", js24[0]["longest_ms"] < 16)
    quit_ev = first(ev, "quit")
    peak = quit_ev["peak_rss_kb"] / 1024
    row("6. peak resident memory over the play-through of every screen (VmHWM)", f"{peak:.1f} MB", "< 60 MB",
        peak < 60)
    tex = max(e["decoded_bytes"] + e["window_texture_bytes"] for e in enters) / 2**20
    row("6. texture memory at its highest (decoded art + the window's copies)",
        f"{tex:.1f} MB (every texture decoded at once: {all_textures_mb():.0f} MB)", "", None)
    row("   textures decoded while entering a screen instead of ahead",
        f"{quit_ev['decoded_on_demand']} (ahead: {quit_ev['decoded_ahead']}, waited for: {quit_ev['waited_for']})",
        "", None)


def dragging():
    # Each run scatters the board anew, and what lies under the carried piece changes what a frame
    # costs: three runs, their median, and the spread.
    log("window: a finger dragging a piece for 10 s, three times")
    shares, inner, dstats = [], [], None
    for i in range(3):
        ev, spawn, dstats, marks = run_window(DRAG_SCRIPT, name=f"drag{i}")
        cpu = first(ev, "cpu", name="drag")
        (t0, c0), (t1, c1) = marks["drag-begin"], marks["drag-end"]
        shares.append((c1 - c0) / TICK / (t1 - t0) * 100)
        inner.append(cpu["share"] * 100)
    share = statistics.median(shares)
    row("4. whole-process CPU while a finger drags a piece for 10 s, real window (/proc/PID/stat, median of 3)",
        f"{share:.2f} % of a core (runs: {', '.join(f'{x:.2f}' for x in shares)}; clock of the process: "
        f"{statistics.median(inner):.2f} %)", "< 5 %", share < 5)
    if dstats:
        row("   frames over the last drag run (--stats)", f"p50 {dstats['p50_ms']:.2f} ms, p99 {dstats['p99_ms']:.2f} ms, "
            f"max {dstats['max_ms']:.2f} ms", "", None)


def resting():
    log("window: resting on screens whose animations have ended, 10 s each")
    ev, spawn, rstats, marks = run_window(rest_script(), name="rest")
    for name, _, _ in REST_SCREENS:
        key = name.replace(" ", "-")
        (t0, c0), (t1, c1) = marks[f"rest-begin-{key}"], marks[f"rest-end-{key}"]
        share = (c1 - c0) / TICK / (t1 - t0) * 100
        inner = first(ev, "cpu", name=key)
        row(f"5. CPU resting on {name}, 10 s (/proc/PID/stat)",
            f"{share:.2f} % (clock of the process: {inner['share'] * 100:.3f} %)", "< 0.3 %", share < 0.3)


def size():
    log("size of what a player installs")
    stripped = os.path.join(OUT, "wobble-puzzles.stripped")
    subprocess.run(["strip", "-o", stripped, GAME], check=True)
    prog = os.path.getsize(stripped)
    content = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(CONTENT) for f in fs)
    total = (prog + content) / 1e6
    row("7. installed size: the stripped program and build/content",
        f"{total:.2f} MB (program {prog / 1e6:.2f}, content {content / 1e6:.2f})", "< 15 MB", total < 15)


# ---- side by side with the peers, one reader of windows for all ----

# Run by the reader just before its drag: piece 1's point from the game's own report, on the screen.
WHERE_PIECE = r"""for i in $(seq 600); do l=$(grep '"ev":"where"' "$PROG_LOG" | tail -1); [ -n "$l" ] && break; sleep 0.1; done
[ -n "$l" ] && echo "$l" | jq -r --argjson x "$WIN_X" --argjson y "$WIN_Y" '"\(.window_x + $x | floor),\(.window_y + $y | floor)"'
"""

side_rows = []  # (program, first frame, resting CPU, peak memory, CPU dragging) as text


def program(name):
    """A program on the PATH or in /usr/games (where Debian puts games), or None."""
    return shutil.which(name) or shutil.which(name, path="/usr/games")


def measure_window(name, cmd, *, prep=None, drag_from=None, drag_from_cmd=None, drag=True):
    """One run of the reader of windows on this X server; its JSON line, or a dict with "error"."""
    args = ["bash", os.path.join(HERE, "measure-window.sh"), "--on-display"]
    if prep:
        args += ["--prep", prep]
    if drag_from:
        args += ["--drag-from", drag_from]
    if drag_from_cmd:
        args += ["--drag-from-cmd", drag_from_cmd]
    if not drag:
        args.append("--no-drag")
    env = dict(os.environ, SETTLE_WAIT="5", IDLE_SECS="10", DRAG_SECS="5")
    with open(os.path.join(OUT, name + ".err"), "a") as err:
        p = subprocess.run(args + ["--", *cmd], stdout=subprocess.PIPE, stderr=err, text=True, env=env, timeout=300)
    lines = [ln for ln in p.stdout.splitlines() if ln.startswith("{")]
    with open(os.path.join(OUT, name + ".jsonl"), "a") as f:
        f.write((lines[-1] if lines else "{}") + "\n")
    return json.loads(lines[-1]) if lines else {"error": f"no result (exit {p.returncode})"}


def side_by_side():
    rounds = int(os.environ.get("PERF_ROUNDS", "3"))
    tuxpaint, gcompris = program("tuxpaint"), program("gcompris-qt")
    # The game as a child meets a jigsaw, up to where piece 1 lies (scripts/drag-profile.sh plays it too).
    script = os.path.join(HERE, "jigsaw1.script")
    conf = os.path.join(HERE, "gcompris-qt.conf")
    size = ["--size", "1280x768"]
    runs = {  # name: (label, command, reader's options)
        "tuxpaint": ("Tux Paint (SDL2, pure software)",
                     ["env", "SDL_RENDER_DRIVER=software", tuxpaint, "--windowed", "--1280x800"], {}) if tuxpaint else None,
        "gcompris": ("GCompris babymatch (software)", [gcompris, "--software-renderer", "--launch", "babymatch"],
                     {"prep": f'mkdir -p "$HOME/.config/gcompris" && cp "{conf}" "$HOME/.config/gcompris/"',
                      "drag_from": "70,200"}) if gcompris else None,
        "ours-title": ("ours, the title", [GAME, *size], {"drag": False}),
        "ours-engine": ("ours, a scattered 3x2 jigsaw, the engine drawing",
                        [GAME, *size, "--renderer", "software", "--measure", "--script", script],
                        {"drag_from_cmd": WHERE_PIECE}),
    }
    for name in ("tuxpaint", "gcompris"):
        if runs[name] is None:
            row(f"8. side by side: {name} could not be found", "not installed (scripts/perf.sh installs it)", "", False)
    runs = {k: v for k, v in runs.items() if v}
    got = {k: [] for k in runs}
    # Round by round, every program once a round: what the machine's load does in between falls on all.
    for r in range(rounds):
        for name, (label, cmd, opts) in runs.items():
            log(f"side by side, round {r + 1} of {rounds}: {label}")
            got[name].append(measure_window(name, cmd, **opts))

    def med(name, key):
        vals = [j[key] for j in got.get(name, []) if isinstance(j.get(key), (int, float))]
        return (statistics.median(vals), min(vals), max(vals)) if vals else None

    def text(m, fmt, unit):
        if not m:
            return "-"
        return f"{fmt.format(m[0])}{unit} ({fmt.format(m[1])}-{fmt.format(m[2])})" if m[1] != m[2] else f"{fmt.format(m[0])}{unit}"

    for name, (label, _, _) in runs.items():
        errors = [j["error"] for j in got[name] if "error" in j]
        if errors:
            row(f"8. side by side: {label}: runs that failed", f"{len(errors)} of {rounds}: {errors[0]}", "none", False)
        peak = med(name, "peak_rss_after_drag_kb") or med(name, "peak_rss_kb")
        side_rows.append((label, text(med(name, "first_paint_ms"), "{:.0f}", " ms"),
                          text(med(name, "idle_cpu_pct"), "{:.1f}", " %"),
                          text(peak and tuple(v / 1024 for v in peak), "{:.0f}", " MiB"),
                          text(med(name, "drag_cpu_pct"), "{:.1f}", " %") if name != "ours-title" else "-"))

    def ratio_row(figure, ours, peer, peer_name, goal, unit, fmt="{:.1f}"):
        if not ours or not peer or peer[0] <= 0:
            row(figure, "not measured", f"<= {goal} of {peer_name}'s", False)
            return
        r = ours[0] / peer[0]
        row(figure, f"{r:.2f} of {peer_name}'s (ours {fmt.format(ours[0])}{unit}, {peer_name} {fmt.format(peer[0])}{unit};"
                    f" medians of {rounds})", f"<= {goal}", r <= goal)

    tp, gc = med("tuxpaint", "first_paint_ms"), med("gcompris", "first_paint_ms")
    ratio_row("8. first frame beside Tux Paint's, one X server (side by side)", med("ours-title", "first_paint_ms"), tp,
              "Tux Paint", 0.6, " ms", "{:.0f}")
    gdrag = med("gcompris", "drag_cpu_pct")
    ratio_row("8. CPU while a pointer drags piece 1 of jigsaw 1, the engine drawing, beside GCompris's drag",
              med("ours-engine", "drag_cpu_pct"), gdrag, "GCompris", 0.5, " %")
    peers_rest = [m for m in (med("tuxpaint", "idle_cpu_pct"), med("gcompris", "idle_cpu_pct")) if m]
    ours_rest = [m for m in (med("ours-title", "idle_cpu_pct"), med("ours-engine", "idle_cpu_pct")) if m]
    if peers_rest and ours_rest:
        worst, best_peer = max(m[0] for m in ours_rest), min(m[0] for m in peers_rest)
        row("8. resting CPU (title, scattered jigsaw) beside the peers' (side by side)",
            f"ours at most {worst:.1f} %, the peers at least {best_peer:.1f} %", "below both", worst < best_peer)
    peaks = {n: med(n, "peak_rss_after_drag_kb") or med(n, "peak_rss_kb") for n in runs}
    ours_peak = max((peaks[n][0] for n in peaks if n.startswith("ours") and peaks[n]), default=None)
    peer_peaks = [peaks[n][0] for n in ("tuxpaint", "gcompris") if n in peaks and peaks[n]]
    if ours_peak and peer_peaks:
        row("8. peak memory beside the peers' (side by side)",
            f"ours at most {ours_peak / 1024:.0f} MiB, the peers at least {min(peer_peaks) / 1024:.0f} MiB", "below both",
            ours_peak < min(peer_peaks))
    if tp:
        ours = med("ours-title", "first_paint_ms")
        row("   first frame, the reader's 100 ms screenshots (as the shared tool reads it): ours / Tux Paint",
            f"{text(med('ours-title', 'first_paint_coarse_ms'), '{:.0f}', ' ms')} / "
            f"{text(med('tuxpaint', 'first_paint_coarse_ms'), '{:.0f}', ' ms')}", "", None)
        if ours and gc:
            row("   first frame: GCompris", text(gc, "{:.0f}", " ms"), "", None)


def print_side_table():
    print(f"\nSide by side, one X server, medians of {os.environ.get('PERF_ROUNDS', '3')} (lowest-highest):\n")
    print("| program | first frame | resting CPU | peak memory | CPU while dragging |")
    print("|---|---|---|---|---|")
    for r in side_rows:
        print("| " + " | ".join(r) + " |")


def print_table():
    # In the order of the goals: a figure's rows stay together, the unnumbered ones after its number.
    groups = []
    for r in rows:
        head = r[0].split(".", 1)[0]
        key = int(head) if head.isdigit() else None
        if key is None and groups:
            groups[-1][1].append(r)
            continue
        groups.append((key if key is not None else 99, [r]))
    groups.sort(key=lambda g: g[0])
    rows[:] = [r for _, rs in groups for r in rs]
    w0 = max(len(r[0]) for r in rows)
    w1 = max(len(r[1]) for r in rows)
    w2 = max(len(r[2]) for r in rows)
    print(f"{'figure'.ljust(w0)}  {'measured'.ljust(w1)}  {'goal'.ljust(w2)}  result")
    print("-" * (w0 + w1 + w2 + 12))
    for f, m, g, p in rows:
        print(f"{f.ljust(w0)}  {m.ljust(w1)}  {g.ljust(w2)}  {'' if p is None else ('pass' if p else 'MISS')}")
    misses = sum(1 for r in rows if r[3] is False)
    print(f"\n{misses} goal(s) missed" if misses else "\nevery goal met")


def all_textures_mb():
    total = 0
    for d, _, fs in os.walk(CONTENT):
        for f in fs:
            if f.endswith(".png"):
                with open(os.path.join(d, f), "rb") as p:
                    h = p.read(24)
                total += int.from_bytes(h[16:20], "big") * int.from_bytes(h[20:24], "big") * 4
    return total / 2**20


if __name__ == "__main__":
    main()
