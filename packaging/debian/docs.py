#!/usr/bin/env python3
"""The package's documents, made at build time.

  docs.py changelog NEWS.md PACKAGE VERSION MAINTAINER OUT.gz
      the Debian changelog from NEWS.md (one section a release, `## VERSION (YYYY-MM-DD)`, the newest
      first); the newest must be VERSION.
  docs.py manpage NEWS.md PROGRAM INCLUDE OUT.gz
      the manual page (section 6) from the program's own --help and --version, through help2man,
      dated the newest release.
  docs.py epoch NEWS.md
      the newest release's date as seconds since 1970 (the package's default SOURCE_DATE_EPOCH).

Compressed files carry no name and no time, so one source gives the same bytes every time.
"""
import calendar
import email.utils
import gzip
import os
import re
import subprocess
import sys
import time


def fail(msg):
    sys.stderr.write(f'docs.py: {msg}\n')
    sys.exit(1)


def releases(news_path):
    """[(version, epoch, [item, ...]), ...], the newest first."""
    out = []
    with open(news_path, encoding='utf-8') as f:
        for line in f:
            m = re.match(r'## (\S+) \((\d{4}-\d{2}-\d{2})\)\s*$', line)
            if m:
                out.append((m.group(1), calendar.timegm(time.strptime(m.group(2), '%Y-%m-%d')), []))
            elif out and line.startswith('- '):
                out[-1][2].append(line[2:].strip())
            elif out and line.startswith('  ') and out[-1][2]:
                out[-1][2][-1] += ' ' + line.strip()
    if not out:
        fail(f'{news_path}: no release (## VERSION (YYYY-MM-DD))')
    return out


def write_gz(path, data):
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(gzip.compress(data, 9, mtime=0))
    os.replace(tmp, path)


def wrap(text, width=76):
    lines, line = [], ''
    for word in text.split():
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = f'{line} {word}' if line else word
    return lines + [line] if line else lines


def changelog(news, package, version, maintainer, out):
    rel = releases(news)
    if rel[0][0] != version:
        fail(f'{news}: the newest release is {rel[0][0]}, the build is {version}')
    text = ''
    for v, epoch, items in rel:
        text += f'{package} ({v}) unstable; urgency=medium\n\n'
        for item in items or ['Released.']:
            first, *rest = wrap(item)
            text += f'  * {first}\n' + ''.join(f'    {r}\n' for r in rest)
        date = email.utils.formatdate(epoch).replace('-0000', '+0000')
        text += f'\n -- {maintainer}  {date}\n\n'
    write_gz(out, text.rstrip('\n').encode() + b'\n')


def manpage(news, program, include, out):
    env = dict(os.environ, LANG='C.UTF-8', LC_ALL='C.UTF-8', ASAN_OPTIONS='detect_leaks=0',
               SOURCE_DATE_EPOCH=str(releases(news)[0][1]))
    page = subprocess.run(['help2man', '--section=6', '--no-info', '--include', include,
                           '--name=puzzle game for children of two to six', program],
                          env=env, check=True, capture_output=True).stdout
    write_gz(out, page)


def main():
    if len(sys.argv) == 7 and sys.argv[1] == 'changelog':
        changelog(*sys.argv[2:])
    elif len(sys.argv) == 6 and sys.argv[1] == 'manpage':
        manpage(*sys.argv[2:])
    elif len(sys.argv) == 3 and sys.argv[1] == 'epoch':
        print(releases(sys.argv[2])[0][1])
    else:
        fail(__doc__.strip())


if __name__ == '__main__':
    main()
