#!/usr/bin/env python3
"""A packager's steps, checked from outside.

A Release build of only what the program needs, configured for the Debian package (WOB_DEBIAN: Debian's
hardening flags, the program in games/); `cmake --install` into a fresh prefix, which is then moved; the
installed program run from another folder (--version, --validate, a screenshot, a window on SDL's
offscreen driver); the desktop entry, the icons and the AppStream metadata checked with their
validators; the AppStream screenshots rendered; the Debian package made by two builds in two folders
(the same bytes from one SOURCE_DATE_EPOCH), checked by lintian (no error, no warning, no override without a reason), its
dependencies and files read (the manual page, the copyright, the changelog), and the package unpacked
into an otherwise empty root that holds only the packages it depends on, where it runs again.

    install_test.py SOURCE_DIR WORK_DIR JOBS

WORK_DIR keeps the two Release builds between runs (a rerun builds only what changed); the prefix,
the packages and the root are made afresh every time.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

APP_ID = "org.wobblepuzzles.WobblePuzzles"
ICON_SIZES = (48, 64, 128, 256, 512)
NO_CONTENT_EXIT = 66
PROGRAM_DIR = "games"  # where Debian keeps games
failures = []


def run(cmd, cwd=None, env=None, check=True, quiet=False):
    """Runs a command; its output is returned, and shown when it fails."""
    p = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if check and p.returncode != 0:
        sys.stdout.write(p.stdout)
        sys.exit(f"FAILED ({p.returncode}): {' '.join(cmd)}")
    if not quiet and p.stdout.strip():
        print(p.stdout.rstrip()[-2000:])
    return p


def expect(ok, what):
    print(("ok      " if ok else "FAILED  ") + what, flush=True)
    if not ok:
        failures.append(what)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def clean_env(**extra):
    """An environment with nothing of this machine's that could point the program at its content."""
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"}
    env.update(extra)
    return env


def check_program(bin_path, where, data_dir):
    """The installed program, run from a folder of its own, finds its content and plays."""
    p = run([bin_path, "--version"], cwd=where, env=clean_env(), check=False)
    expect(p.returncode == 0 and re.fullmatch(r"wobble-puzzles \d+\.\d+\.\d+\n", p.stdout) is not None,
           f"{bin_path} --version")
    p = run([bin_path, "--validate"], cwd=where, env=clean_env(), check=False)
    expect(p.returncode == 0 and "content ok" in p.stdout, f"{bin_path} --validate")
    shot = os.path.join(where, "title.png")
    p = run([bin_path, "--screenshot", "awal", "--out", shot, "--data-dir", data_dir], cwd=where,
            env=clean_env(), check=False)
    expect(p.returncode == 0 and png_size(shot) == (1600, 960), "a screenshot of the title, 1600 x 960")
    p = run([bin_path, "--quit-after", "1", "--data-dir", data_dir], cwd=where, check=False,
            env=clean_env(SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy"))
    expect(p.returncode == 0, "the game in a window (SDL's offscreen driver) for a second")
    saved = sorted(f for f in os.listdir(data_dir) if re.fullmatch(r"p\d+\.txt", f))
    expect(len(saved) == 30, "the thirty progress files made in the data folder")


def check_desktop_files(prefix):
    share = os.path.join(prefix, "share")
    desktop = os.path.join(share, "applications", APP_ID + ".desktop")
    metainfo = os.path.join(share, "metainfo", APP_ID + ".metainfo.xml")
    p = run(["desktop-file-validate", desktop], check=False)
    expect(p.returncode == 0 and not re.search(r"error|warning", p.stdout), "desktop-file-validate")
    entry = dict(line.split("=", 1) for line in open(desktop) if "=" in line)
    expect(os.path.isfile(os.path.join(prefix, PROGRAM_DIR, entry["Exec"].strip().split()[0])),
           "the entry's Exec is the installed program")
    expect("KidsGame" in entry["Categories"] and "Game" in entry["Categories"].split(";"),
           "the entry's categories: Game, KidsGame")
    icon = entry["Icon"].strip()
    for s in ICON_SIZES:
        png = os.path.join(share, "icons", "hicolor", f"{s}x{s}", "apps", icon + ".png")
        expect(os.path.isfile(png) and png_size(png) == (s, s), f"icon {s}x{s}")
    svg = os.path.join(share, "icons", "hicolor", "scalable", "apps", icon + ".svg")
    expect(os.path.isfile(svg) and ET.parse(svg).getroot().tag.endswith("svg"), "scalable icon")

    p = run(["appstreamcli", "validate", "--no-net", metainfo], check=False)
    expect(p.returncode == 0, "appstreamcli validate --no-net")
    root = ET.parse(metainfo).getroot()
    expect(root.findtext("id") == APP_ID and root.findtext("launchable") == APP_ID + ".desktop",
           "the metadata's id and launchable are the entry's")
    rating = {a.get("id"): a.text for a in root.iter("content_attribute")}
    expect(rating.get("money-advertising") not in (None, "none") and rating.get("money-purchasing") == "none",
           "the age rating: ads, no purchases")
    return [(img.text, (int(img.get("width")), int(img.get("height")))) for img in root.iter("image")]


def check_screenshots(build, images):
    """Every screenshot the metadata names is made by the build, at the size it declares."""
    run(["cmake", "--build", build, "--target", "screenshots"], quiet=True)
    shots = os.path.join(build, "screenshots")
    for url, size in images:
        f = os.path.join(shots, url.rsplit("/", 1)[1])
        expect(os.path.isfile(f) and png_size(f) == size, f"screenshot {os.path.basename(f)} rendered")


def installed_packages():
    """Every installed package, with what it provides and what it needs."""
    out = run(["dpkg-query", "-W", "-f", "${Package}\t${db:Status-Abbrev}\t${Provides}\t${Pre-Depends}, ${Depends}\n"],
              quiet=True).stdout
    pkgs, provides = {}, {}
    for line in out.splitlines():
        name, status, prov, deps = line.split("\t")
        if not status.startswith("ii"):
            continue
        pkgs[name] = deps
        for v in prov.split(","):
            v = v.split("(")[0].strip()
            if v:
                provides.setdefault(v, name)
    return pkgs, provides


def closure(depends):
    """The installed packages a Depends field needs, with theirs, all the way down."""
    pkgs, provides = installed_packages()

    def pick(group):
        for alt in group.split("|"):
            name = alt.split("(")[0].strip().split(":")[0]
            if name in pkgs:
                return name
            if name in provides:
                return provides[name]
        return None

    need, todo = set(), [depends]
    while todo:
        for group in todo.pop().split(","):
            if not group.strip():
                continue
            name = pick(group)
            if name is None:
                sys.exit(f"FAILED: no installed package gives {group.strip()}")
            if name not in need:
                need.add(name)
                todo.append(pkgs[name])
    return sorted(need)


def make_root(root, packages):
    """A root holding only the files of `packages`, laid out as this machine's (merged /usr or not)."""
    for d in ("bin", "sbin", "lib", "lib64"):
        if os.path.islink("/" + d):
            os.makedirs(os.path.join(root, "usr", d), exist_ok=True)
            os.symlink(os.readlink("/" + d), os.path.join(root, d))
    os.makedirs(os.path.join(root, "tmp"))
    skip = ("/usr/share/doc", "/usr/share/man", "/usr/share/locale", "/usr/share/info")
    for pkg in packages:
        for path in run(["dpkg-query", "-L", pkg], quiet=True).stdout.splitlines():
            if not path.startswith("/") or path.startswith(skip) or not os.path.lexists(path):
                continue
            dst = root + path
            if os.path.isdir(path) and not os.path.islink(path):
                os.makedirs(dst, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            if not os.path.lexists(dst):
                shutil.copy2(path, dst, follow_symlinks=False)


def make_package(build):
    for old in os.listdir(build):
        if old.endswith(".deb"):
            os.remove(os.path.join(build, old))
    run(["cpack", "-G", "DEB"], cwd=build, env=dict(os.environ, SOURCE_DATE_EPOCH="1798070400"), quiet=True)
    debs = [f for f in os.listdir(build) if f.endswith(".deb")]
    expect(len(debs) == 1, "cpack -G DEB made one package")
    return os.path.join(build, debs[0])


def check_lintian(deb):
    """Debian's lintian finds no error and no warning; an override in the package has its reason in a
    comment above it."""
    p = run(["lintian", "--display-info", "--pedantic", "--show-overrides", deb], check=False, quiet=True)
    tags = [l for l in p.stdout.splitlines() if re.match(r"[EWIPXO]: ", l)]
    print("lintian:\n  " + ("\n  ".join(tags) if tags else "(nothing)"))
    expect(not [t for t in tags if t[0] in "EW"], "lintian: no error and no warning")
    with tempfile.TemporaryDirectory() as tmp:
        run(["dpkg-deb", "-x", deb, tmp], quiet=True)
        path = os.path.join(tmp, "usr", "share", "lintian", "overrides", "wobble-puzzles")
        lines = open(path).read().splitlines() if os.path.exists(path) else []
    unexplained = [l for i, l in enumerate(lines)
                   if l.strip() and not l.startswith("#") and (i == 0 or not lines[i - 1].startswith("#"))]
    expect(not unexplained, "lintian: every override has its reason above it")


def check_package(build, again, work):
    # The same source and SOURCE_DATE_EPOCH give the same package, byte for byte, from two builds in
    # two folders.
    with open(make_package(again), "rb") as f:
        other = f.read()
    deb = make_package(build)
    with open(deb, "rb") as f:
        expect(f.read() == other, "two builds with one SOURCE_DATE_EPOCH give the same package, byte for byte")
    debs = [os.path.basename(deb)]
    check_lintian(deb)
    info = run(["dpkg-deb", "-I", deb], quiet=True).stdout
    depends = run(["dpkg-deb", "-f", deb, "Depends"], quiet=True).stdout.strip()
    print("package: " + debs[0])
    print(info.rstrip())
    for lib in ("libsdl2-2.0-0", "libsdl2-mixer-2.0-0", "libpng16-16", "libstdc++6", "libc6"):
        expect(re.search(r"(^|, )" + re.escape(lib) + r"\b", depends) is not None, f"depends on {lib}")
    files = run(["dpkg-deb", "-c", deb], quiet=True).stdout
    for f in ("./usr/games/wobble-puzzles", "./usr/share/wobble-puzzles/manifest.json",
              "./usr/share/man/man6/wobble-puzzles.6.gz", "./usr/share/doc/wobble-puzzles/copyright",
              "./usr/share/doc/wobble-puzzles/changelog.gz",
              f"./usr/share/applications/{APP_ID}.desktop", f"./usr/share/metainfo/{APP_ID}.metainfo.xml",
              f"./usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg"):
        expect(re.search(r"\s" + re.escape(f) + r"$", files, re.M) is not None, f"package holds {f[1:]}")

    # Unpacked where nothing else is but the packages it depends on.
    if os.getuid() != 0 and subprocess.run(["unshare", "-r", "true"], capture_output=True).returncode != 0:
        print("skipped  the package in a clean root (needs root or user namespaces)")
        return
    root = os.path.join(work, "root")
    needed = closure(depends)
    make_root(root, needed)
    run(["dpkg-deb", "-x", deb, root])
    sbin = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    chroot = ([] if os.getuid() == 0 else [shutil.which("unshare", path=sbin), "-r"]) + [shutil.which("chroot", path=sbin), root]
    print(f"clean root: {len(needed)} packages ({', '.join(needed)})")
    p = run(chroot + ["/usr/games/wobble-puzzles", "--version"], env=clean_env(), check=False)
    expect(p.returncode == 0 and p.stdout.startswith("wobble-puzzles "),
           "the unpacked package in a clean root: --version")
    p = run(chroot + ["/usr/games/wobble-puzzles", "--validate"], env=clean_env(), check=False)
    expect(p.returncode == 0 and "content ok" in p.stdout, "the unpacked package in a clean root: --validate")
    p = run(chroot + ["/usr/games/wobble-puzzles", "--screenshot", "menu", "--out", "/tmp/menu.png"],
            env=clean_env(), check=False)
    expect(p.returncode == 0 and png_size(os.path.join(root, "tmp", "menu.png")) == (1600, 960),
           "the unpacked package in a clean root: a screenshot")
    p = run(chroot + ["/usr/games/wobble-puzzles", "--quit-after", "1", "--data-dir", "/tmp/data"], check=False,
            env=clean_env(SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy"))
    expect(p.returncode == 0, "the unpacked package in a clean root: the window for a second")


def main():
    src, work, jobs = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    build = os.path.join(work, "build")
    os.makedirs(work, exist_ok=True)
    # Warnings are errors here (our CI), as in the presets; a packager's build only reports them.
    # A second build in another folder: its package must be the same.
    again = os.path.join(work, "build-again")
    for b in (build, again):
        run(["cmake", "-S", src, "-B", b, "-DCMAKE_BUILD_TYPE=Release", "-DWOB_TESTS=OFF", "-DWOB_BENCH=OFF",
             "-DWOB_WERROR=ON", "-DWOB_DEBIAN=ON"], quiet=True)
        run(["cmake", "--build", b, "-j", jobs], quiet=True)

    for d in ("prefix", "moved", "elsewhere", "alone", "root"):
        shutil.rmtree(os.path.join(work, d), ignore_errors=True)
    run(["cmake", "--install", build, "--prefix", os.path.join(work, "prefix")], quiet=True)
    # The prefix moved as a whole still works: the program finds its content from its own folder.
    prefix = os.path.join(work, "moved")
    os.rename(os.path.join(work, "prefix"), prefix)
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(os.path.join(elsewhere, "data"))
    program = os.path.join(prefix, PROGRAM_DIR, "wobble-puzzles")
    check_program(program, elsewhere, os.path.join(elsewhere, "data"))

    # Without its content the program says where it looked, in one line, and exits with its own code.
    alone = os.path.join(work, "alone")
    os.makedirs(alone)
    shutil.copy2(program, alone)
    p = subprocess.run([os.path.join(alone, "wobble-puzzles"), "--validate"], cwd=alone, env=clean_env(),
                       capture_output=True, text=True)
    print(p.stderr.rstrip())
    expect(p.returncode == NO_CONTENT_EXIT and p.stderr.count("\n") == 1
           and os.path.join(alone, "content") in p.stderr and "share/wobble-puzzles" in p.stderr,
           f"the program without content: one line naming the places tried, exit {NO_CONTENT_EXIT}")

    images = check_desktop_files(prefix)
    check_screenshots(build, images)
    check_package(build, again, work)
    if failures:
        sys.exit(f"{len(failures)} failed: " + "; ".join(failures))
    print("all installed checks passed")


if __name__ == "__main__":
    main()
