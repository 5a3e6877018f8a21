#!/usr/bin/env python3
"""Makes the browser build a static folder that installs and plays offline.

Run by the web build after linking (web/CMakeLists.txt):
  release.py --build BUILD_WEB --content CONTENT --native NATIVE_BUILD --web WEB_DIR

- The baked content is split into packs, so the first frame waits only for what the intro needs:
  start (the manifest and the intro's pictures), shell (the title's and the mode menu's pictures and
  the balloon sound), common (what more than one mode shows), the jigsaw's first picker page with
  its puzzles, sounds (the rest of the sounds), the simple puzzles, the matching game, then
  the jigsaw's other picker pages, a pack each. Which pack a screen goes in, and which mode shows
  it, the game's code says (each mode's packOf, shell/mode.h), through tools/web_screens; this step
  only orders the packs (pack_order) and refuses a screen without one.
  A pack is
  "WOBPACK1", the length of a JSON header (4 bytes, little-endian), the header
  {"version", "pack", "files": [[path, size], ...]}, then the files one after another.
- The version is a hash of everything the build serves; it names the service worker's cache, stands in
  every pack's header, at the end of the code (a last comment in the .js, a custom section
  "wob-build" in the .wasm) and in the URLs the page asks for, so one build never mixes with another.
- The service worker gets the build's list (URL, bytes, SHA-256) of what it keeps for offline play,
  and keeps nothing that differs from it.
- The page (index.html), the service worker (sw.js) and the web app manifest are written from their
  templates in web/; the icons are baked from our own SVG (packaging/app-icon.svg).
- Files a host may send compressed get a .gz beside them (the game's code, the page, and every pack
  that compresses by a tenth or more).
- site.list names every file a host serves; scripts/web.sh copies them into build-web/site/.
"""
import argparse
import collections
import gzip
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

THEME = '#8fd3f4'           # the title's sky
BACKGROUND = '#8fd3f4'
ICONS = [  # file, size, svg
    ('icon-192.png', 192, 'app'),
    ('icon-512.png', 512, 'app'),
    ('icon-maskable-512.png', 512, 'maskable'),
    ('apple-touch-icon.png', 180, 'maskable'),
]


def fail(msg):
    sys.stderr.write(f'release.py: {msg}\n')
    sys.exit(1)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    os.replace(tmp, path)


Screen = collections.namedtuple('Screen', 'mode pack files')


def screens_of(native, content):
    """Label -> Screen(mode, pack, files), as the game's code names them (wob-web-screens' lines, whose
    order stands: the intro, the root's own screens, then the modes' in the mode menu's order)."""
    tool = os.path.join(native, 'tools', 'wob-web-screens')
    if not os.access(tool, os.X_OK):
        fail(f'{tool} is missing: build the native target wob-web-screens first')
    out = subprocess.run([tool, content], check=True, capture_output=True, text=True).stdout
    screens = {}
    for line in out.splitlines():
        parts = line.split()
        if not parts:
            continue
        if len(parts) < 3 or '-' in parts[1:3]:
            fail(f'screen {parts[0]} has no pack: the mode that sets it up names none (its packOf)')
        screens[parts[0]] = Screen(parts[1], parts[2], parts[3:])
    for label in ('intro', 'awal', 'menu'):
        if label not in screens:
            fail(f'no screen {label} in the content')
    return screens


def pack_order(screens):
    """The packs in fetch order: the shell's (the intro's mode's: the intro's, then the title's and the
    menu's), 'common' (what more than one mode shows), the first mode's first pack (the jigsaw's first
    picker page with its puzzles), 'sounds', every other mode's first pack, then the modes' further
    packs (the jigsaw's other pages)."""
    packs_of = {}  # mode -> its packs, in the order of their first screens
    mode_of = {}   # pack -> the mode whose screens it holds
    for label, s in screens.items():
        if mode_of.setdefault(s.pack, s.mode) != s.mode or s.pack in ('common', 'sounds'):
            fail(f"screen {label} of {s.mode}: its pack {s.pack} is another mode's or this step's own")
        packs = packs_of.setdefault(s.mode, [])
        if s.pack not in packs:
            packs.append(s.pack)
    shell = screens['intro'].mode
    modes = [packs for mode, packs in packs_of.items() if mode != shell]
    firsts = [packs[0] for packs in modes]
    return packs_of[shell] + ['common'] + firsts[:1] + ['sounds'] + firsts[1:] + [p for packs in modes for p in packs[1:]]


def plan_packs(content, screens):
    """Pack name -> ordered list of content-relative paths, in fetch order."""
    packs = {}
    placed = set()

    def add(pack, paths):
        lst = packs.setdefault(pack, [])
        for p in paths:
            if p in placed:
                continue
            if not os.path.isfile(os.path.join(content, p)):
                fail(f'{p}: named by the screens but not in {content}')
            placed.add(p)
            lst.append(p)

    manifests = ['manifest.json'] + sorted(
        'manifest/' + f for f in os.listdir(os.path.join(content, 'manifest')) if f.endswith('.json'))
    add(screens['intro'].pack, manifests)
    # What more than one mode shows (the home and next buttons, the win effect) comes on its own, after
    # the shell's: a mode never waits for another mode's pack.
    shell = screens['intro'].mode
    modes_of = {}
    for s in screens.values():
        if s.mode != shell:
            for f in s.files:
                modes_of.setdefault(f, set()).add(s.mode)
    for pack in pack_order(screens):
        if pack == 'common':
            add(pack, sorted(f for f, modes in modes_of.items() if len(modes) > 1))
        elif pack == 'sounds':
            add(pack, sorted('sounds/' + f for f in os.listdir(os.path.join(content, 'sounds')) if f.endswith('.wav')))
        else:  # a screen's files with its pack, the screens in the tool's order
            for s in screens.values():
                if s.pack == pack:
                    add(pack, s.files)
    return packs


def for_the_browser(packs, blobs):
    """The content as the browser gets it: the manifest without its spaces, the sounds as MP3 (LAME,
    128 kbit/s mono, its header telling the browser's decoder the encoder's delay; a fifth of the
    WAV's size, and every browser decodes it). The page looks for sounds/NAME.mp3 where the game asks
    for sounds/NAME.wav."""
    if not shutil.which('lame'):
        fail('lame is missing (scripts/deps.sh lame)')
    out_packs, out_blobs = {}, {}
    with tempfile.TemporaryDirectory() as tmp:
        for name, files in packs.items():
            out_packs[name], out_blobs[name] = [], []
            for path, blob in zip(files, blobs[name]):
                if path.endswith('.json'):
                    blob = json.dumps(json.loads(blob), separators=(',', ':'), ensure_ascii=False).encode()
                elif path.startswith('sounds/') and path.endswith('.wav'):
                    wav, mp3 = os.path.join(tmp, 'in.wav'), os.path.join(tmp, 'out.mp3')
                    write(wav, blob)
                    subprocess.run(['lame', '--quiet', '-m', 'm', '-b', '128', wav, mp3], check=True)
                    path, blob = path[:-len('.wav')] + '.mp3', read(mp3)
                out_packs[name].append(path)
                out_blobs[name].append(blob)
    return out_packs, out_blobs


def pack_bytes(version, name, files, blobs):
    header = json.dumps({'version': version, 'pack': name,
                         'files': [[p, len(b)] for p, b in zip(files, blobs)]}, separators=(',', ':')).encode()
    return b'WOBPACK1' + struct.pack('<I', len(header)) + header + b''.join(blobs)


def with_build_mark(name, blob, version):
    """The code with the build's version at its very end, where the page looks for it."""
    mark = f'wob-build {version}'.encode()
    if name.endswith('.js'):
        return blob + b'\n// ' + mark + b'\n'
    # A wasm custom section: id 0, its size, the name's length and the name, then the mark.
    def leb(n):
        out = bytearray()
        while True:
            byte, n = n & 0x7f, n >> 7
            out.append(byte | (0x80 if n else 0))
            if not n:
                return bytes(out)
    body = leb(len(b'wob-build')) + b'wob-build' + mark
    return blob + b'\x00' + leb(len(body)) + body


def without_comment_lines(page):
    """The page without the lines that are only a comment (its script's // lines, its style's /* */
    blocks, its HTML comments): what the first frame waits for is a few KiB smaller."""
    out, skipping = [], None
    for line in page.splitlines(keepends=True):
        t = line.strip()
        if skipping:
            if skipping in t:
                skipping = None
            continue
        if t.startswith('//'):
            continue
        for start, end in (('/*', '*/'), ('<!--', '-->')):
            if t.startswith(start):
                if not t.endswith(end):
                    skipping = end
                break
        else:
            out.append(line)
    return ''.join(out)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def maskable_svg(app_svg):
    """The app icon's mascot on the whole square of the title's scene, inside the safe circle."""
    m = re.search(r'(<g transform="translate\(64 67\)[^"]*">.*?</g>)\s*</svg>', app_svg, re.S)
    if not m:
        fail('packaging/app-icon.svg: no mascot group to make the maskable icon from')
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">\n'
            f'<rect width="128" height="128" fill="{BACKGROUND}"/>\n'
            '<circle cx="100" cy="24" r="10" fill="#ffd23f"/>\n'
            '<ellipse cx="64" cy="132" rx="96" ry="34" fill="#8bd35b"/>\n'
            '<g transform="translate(64 64) scale(0.82) translate(-64 -67)">\n'
            f'{m.group(1)}\n</g>\n</svg>\n')


def bake_icons(native, root, out_dir):
    tool = os.path.join(native, 'tools', 'wob-bake')
    if not os.access(tool, os.X_OK):
        fail(f'{tool} is missing: build the native target wob-bake first')
    app_svg = os.path.join(root, 'packaging', 'app-icon.svg')
    with tempfile.TemporaryDirectory() as tmp:
        masked = os.path.join(tmp, 'icon-maskable.svg')
        write(masked, maskable_svg(read(app_svg).decode()))
        jobs = ''.join(f'{app_svg if svg == "app" else masked} {size / 128:.4f} {os.path.join(out_dir, f)}\n'
                       for f, size, svg in ICONS)
        lst = os.path.join(tmp, 'icons.list')
        write(lst, jobs)
        subprocess.run([tool, lst], check=True, stdout=subprocess.DEVNULL)
    return [f for f, _, _ in ICONS]


def write_site_list(build, served):
    """site.list: every file a host serves, relative to the build folder, one a line (scripts/web.sh
    copies them, and nothing else, into the served folder): the page, the worker, the web app
    manifest, the code, the icons, every pack, and the compressed copies beside them."""
    for f in served:
        if not os.path.isfile(os.path.join(build, f)):
            fail(f'{f}: to be served but not made')
    write(os.path.join(build, 'site.list'), ''.join(f + '\n' for f in sorted(served)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', required=True)
    ap.add_argument('--content', required=True)
    ap.add_argument('--native', required=True)
    ap.add_argument('--web', required=True)
    a = ap.parse_args()
    build, content, web = (os.path.abspath(p) for p in (a.build, a.content, a.web))
    root = os.path.dirname(web)

    screens = screens_of(a.native, content)
    packs = plan_packs(content, screens)
    icons = bake_icons(a.native, root, os.path.join(build, 'icons'))
    code_names = ('wobble-puzzles.js', 'wobble-puzzles.wasm')
    code = [read(os.path.join(build, 'linked', f)) for f in code_names]
    templates = {f: read(os.path.join(web, f)).decode() for f in ('index.html', 'sw.js', 'manifest.webmanifest')}

    # The version: every byte the build serves, but the version itself.
    h = hashlib.sha256()
    for blob in code:
        h.update(hashlib.sha256(blob).digest())
    # Each pack's files are read once: for the version, then for the pack written with it.
    blobs = {name: [read(os.path.join(content, p)) for p in files] for name, files in packs.items()}
    packs, blobs = for_the_browser(packs, blobs)
    for name, files in packs.items():
        h.update(hashlib.sha256(pack_bytes('', name, files, blobs[name])).digest())
    for f in icons:
        h.update(hashlib.sha256(read(os.path.join(build, 'icons', f))).digest())
    for f in sorted(templates):
        h.update(hashlib.sha256(templates[f].encode()).digest())
    version = h.hexdigest()[:16]

    written = {}  # path in the build folder -> bytes, every file this step writes
    def emit(rel, data):
        data = data if isinstance(data, bytes) else data.encode()
        write(os.path.join(build, rel), data)
        written[rel] = data

    # The code as linked (in linked/), served marked.
    for name, blob in zip(code_names, code):
        emit(name, with_build_mark(name, blob, version))

    pack_dir = os.path.join(build, 'packs')
    shutil.rmtree(pack_dir, ignore_errors=True)
    pack_list = []
    for name, files in packs.items():
        data = pack_bytes(version, name, files, blobs[name])
        emit(f'packs/{name}.pack', data)
        labels = sorted(l for l, s in screens.items() if set(s.files) & set(files))
        pack_list.append({'name': name, 'bytes': len(data), 'screens': labels})
    for f in icons:
        written[f'icons/{f}'] = read(os.path.join(build, 'icons', f))

    v = f'?v={version}'
    subst = {
        '@VERSION@': version,
        '@PACKS@': json.dumps(pack_list, separators=(',', ':')),
        '@CODE_BYTES@': str(sum(len(written[f]) for f in code_names)),
        '@THEME@': THEME,
        '@BACKGROUND@': BACKGROUND,
    }
    def fill(f):
        text = templates[f]
        for k, val in subst.items():
            text = text.replace(k, val)
        return text
    emit('index.html', without_comment_lines(fill('index.html')))
    emit('manifest.webmanifest', fill('manifest.webmanifest'))
    # What the worker keeps for offline play, each with the size and hash it must have.
    kept = ([('./', 'index.html')] + [(f'{f}{v}', f) for f in code_names] + [('manifest.webmanifest', 'manifest.webmanifest')]
            + [(f'packs/{p["name"]}.pack{v}', f'packs/{p["name"]}.pack') for p in pack_list]
            + [(f'icons/{f}', f'icons/{f}') for f in icons])
    subst['@PRECACHE@'] = json.dumps([[url, len(written[rel]), sha256(written[rel])] for url, rel in kept])
    emit('sw.js', fill('sw.js'))
    emit('packs.json', json.dumps({'version': version, 'packs': pack_list}, indent=1) + '\n')

    # What a host may send compressed: the code (a third of its size), the page, and the packs that
    # gzip makes a tenth smaller or more (the manifest text, the sounds). The pictures are compressed
    # already.
    for f in sorted(written):
        if f.endswith('.pack') or f in code_names or f == 'index.html':
            gz = gzip.compress(written[f], 9, mtime=0)
            if f.endswith('.pack') and len(gz) > 0.9 * len(written[f]):
                continue
            emit(f + '.gz', gz)

    # Everything written here is served but the packs' index for the tests and tools.
    write_site_list(build, [f for f in written if f != 'packs.json'])
    sizes = ', '.join(f'{p["name"]} {p["bytes"] / 1024:.0f} KiB' for p in pack_list)
    print(f'web release {version}: packs {sizes}')


if __name__ == '__main__':
    main()
