#!/usr/bin/env python3
"""Makes the browser build a static folder that installs and plays offline.

Run by the web build after linking (web/CMakeLists.txt):
  release.py --build BUILD_WEB --content CONTENT --native NATIVE_BUILD --web WEB_DIR

- The baked content is split into packs, so the first frame waits only for what the intro needs:
  start (the manifest and the intro's pictures), shell (the title's and the mode menu's pictures and
  the balloon sound), sounds (the rest of the sounds), then one pack per mode. A pack is
  "WOBPACK1", the length of a JSON header (4 bytes, little-endian), the header
  {"version", "pack", "files": [[path, size], ...]}, then the files one after another.
- The version is a hash of everything the build serves; it names the service worker's cache, stands in
  every pack's header and in the URLs the page asks for, so one build never mixes with another.
- The page (index.html), the service worker (sw.js) and the web app manifest are written from their
  templates in web/; the icons are baked from our own SVG (packaging/app-icon.svg).
- Files a host may send compressed get a .gz beside them (the game's code, the start pack).
- site.list names every file a host serves; scripts/web.sh copies them into build-web/site/.
"""
import argparse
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

MODE_PACKS = [  # screen label prefixes, in the order the mode menu shows the modes
    ('jigsaw', ('jp_menu', 'js')),
    ('simple', ('pz',)),
    ('matching', ('dp',)),
]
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


def screens_of(native, content):
    tool = os.path.join(native, 'tools', 'wob-web-screens')
    if not os.access(tool, os.X_OK):
        fail(f'{tool} is missing: build the native target wob-web-screens first')
    out = subprocess.run([tool, content], check=True, capture_output=True, text=True).stdout
    screens = {}
    for line in out.splitlines():
        parts = line.split()
        if parts:
            screens[parts[0]] = parts[1:]
    for label in ('intro', 'awal', 'menu'):
        if label not in screens:
            fail(f'no screen {label} in the content')
    return screens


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
    add('start', manifests + screens['intro'])
    add('shell', screens['awal'] + screens['menu'])  # with the sound they play
    add('sounds', sorted('sounds/' + f for f in os.listdir(os.path.join(content, 'sounds')) if f.endswith('.wav')))
    for name, prefixes in MODE_PACKS:
        for label, files in screens.items():
            if label.startswith(prefixes) and re.fullmatch(r'[a-z_]+\d+', label):
                add(name, files)
    # Whatever a screen shows that no rule above took goes with the last pack.
    for label, files in screens.items():
        add(MODE_PACKS[-1][0], files)
    return packs


def pack_bytes(version, name, files, blobs):
    header = json.dumps({'version': version, 'pack': name,
                         'files': [[p, len(b)] for p, b in zip(files, blobs)]}, separators=(',', ':')).encode()
    return b'WOBPACK1' + struct.pack('<I', len(header)) + header + b''.join(blobs)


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


def write_site_list(build, icons):
    """site.list: every file a host serves, relative to the build folder, one a line (scripts/web.sh
    copies them, and nothing else, into the served folder): the page, the worker, the web app
    manifest, the code, the icons, every pack, and the compressed copies beside them."""
    top = ['index.html', 'sw.js', 'manifest.webmanifest', 'wobble-puzzles.js', 'wobble-puzzles.wasm']
    files = top + [f + '.gz' for f in top if os.path.isfile(os.path.join(build, f + '.gz'))]
    files += [f'icons/{f}' for f in icons]
    pack_dir = os.path.join(build, 'packs')
    files += sorted(f'packs/{f}' for f in os.listdir(pack_dir) if os.path.isfile(os.path.join(pack_dir, f)))
    for f in files:
        if not os.path.isfile(os.path.join(build, f)):
            fail(f'{f}: to be served but not made')
    write(os.path.join(build, 'site.list'), ''.join(f + '\n' for f in sorted(files)))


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
    code = [read(os.path.join(build, f)) for f in ('wobble-puzzles.js', 'wobble-puzzles.wasm')]
    templates = {f: read(os.path.join(web, f)).decode() for f in ('index.html', 'sw.js', 'manifest.webmanifest')}

    # The version: every byte the build serves, but the version itself.
    h = hashlib.sha256()
    for blob in code:
        h.update(hashlib.sha256(blob).digest())
    # Each pack's files are read once: for the version, then for the pack written with it.
    blobs = {name: [read(os.path.join(content, p)) for p in files] for name, files in packs.items()}
    for name, files in packs.items():
        h.update(hashlib.sha256(pack_bytes('', name, files, blobs[name])).digest())
    for f in icons:
        h.update(hashlib.sha256(read(os.path.join(build, 'icons', f))).digest())
    for f in sorted(templates):
        h.update(hashlib.sha256(templates[f].encode()).digest())
    version = h.hexdigest()[:16]

    pack_dir = os.path.join(build, 'packs')
    shutil.rmtree(pack_dir, ignore_errors=True)
    pack_list = []
    for name, files in packs.items():
        data = pack_bytes(version, name, files, blobs[name])
        write(os.path.join(pack_dir, f'{name}.pack'), data)
        labels = sorted(l for l, fs in screens.items() if fs and set(fs) & set(files))
        pack_list.append({'name': name, 'bytes': len(data), 'screens': labels})

    v = f'?v={version}'
    urls = (['./', f'wobble-puzzles.js{v}', f'wobble-puzzles.wasm{v}', 'manifest.webmanifest']
            + [f'packs/{p["name"]}.pack{v}' for p in pack_list] + [f'icons/{f}' for f in icons])
    subst = {
        '@VERSION@': version,
        '@PACKS@': json.dumps(pack_list, separators=(',', ':')),
        '@PRECACHE@': json.dumps(urls),
        '@CODE_BYTES@': str(len(code[1])),
        '@THEME@': THEME,
        '@BACKGROUND@': BACKGROUND,
    }
    for f, text in templates.items():
        for k, val in subst.items():
            text = text.replace(k, val)
        write(os.path.join(build, f), text)
    write(os.path.join(build, 'packs.json'), json.dumps({'version': version, 'packs': pack_list}, indent=1) + '\n')

    # What a host may send compressed: the code (a third of its size) and the start pack (its
    # manifest text). The pictures are compressed already.
    for f in ('wobble-puzzles.js', 'wobble-puzzles.wasm', 'packs/start.pack', 'index.html'):
        p = os.path.join(build, f)
        write(p + '.gz', gzip.compress(read(p), 9, mtime=0))

    write_site_list(build, icons)
    sizes = ', '.join(f'{p["name"]} {p["bytes"] / 1024:.0f} KiB' for p in pack_list)
    print(f'web release {version}: packs {sizes}')


if __name__ == '__main__':
    main()
