#!/usr/bin/env python3
"""The home network's server (scripts/web-serve.py) and its certificate (scripts/web-cert.sh):
  - a client that connects and never says hello holds up no one: a second one is served at once, over
    IPv4 and IPv6;
  - only a site is served, never a build tree, and a missing site is one line that says what to run;
  - the certificate authority vouches for this machine's exact names and addresses only: openssl
    refuses a leaf it signed for any other name (a subtree of the host name, of localhost, another
    address).
Run by ctest (lan_server); it needs python3 and openssl only.
"""
import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SERVE = os.path.join(ROOT, 'scripts', 'web-serve.py')
CERT = os.path.join(ROOT, 'scripts', 'web-cert.sh')
failures = []


def expect(ok, what):
    print(('ok      ' if ok else 'FAILED  ') + what, flush=True)
    if not ok:
        failures.append(what)


def start_server(site, cert_dir, addresses):
    env = dict(os.environ, WOB_LAN_ADDRESSES=' '.join(addresses))
    p = subprocess.Popen([sys.executable, SERVE, site, '0', '--tls', f'{cert_dir}/cert.pem', f'{cert_dir}/key.pem'],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    deadline = time.time() + 30
    port = None
    while time.time() < deadline and port is None:
        line = p.stdout.readline()
        if not line:
            break
        m = re.search(r':(\d+)/$', line.strip())
        if m:
            port = int(m.group(1))
    return p, port


def get(url, cafile, timeout=10):
    ctx = ssl.create_default_context(cafile=cafile)
    with urllib.request.urlopen(url, context=ctx, timeout=timeout) as r:
        return r.status, r.read()


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(('::1', 0))
        return True
    except OSError:
        return False


def server_cases(tmp):
    site = os.path.join(tmp, 'site')
    os.makedirs(site)
    with open(os.path.join(site, 'index.html'), 'w') as f:
        f.write('<!doctype html><title>Wobble Puzzles</title>')
    cert_dir = os.path.join(tmp, 'cert')
    subprocess.run(['bash', CERT, cert_dir], check=True,
                   env=dict(os.environ, WOB_CERT_HOST='box', WOB_CERT_ADDRESSES=''))
    ca = f'{cert_dir}/cert.pem'
    server, port = start_server(site, cert_dir, ['127.0.0.1'])
    try:
        expect(port is not None, 'the server starts and prints its address')
        if port is None:
            return
        idle = socket.create_connection(('127.0.0.1', port))  # connects, never sends a hello
        time.sleep(0.5)
        try:
            status, body = get(f'https://127.0.0.1:{port}/', ca, timeout=5)
            expect(status == 200 and b'Wobble Puzzles' in body, 'a second client is served beside an idle one')
        except Exception as e:
            expect(False, f'a second client is served beside an idle one ({e})')
        if ipv6_loopback():
            try:
                status, _ = get(f'https://[::1]:{port}/', ca, timeout=5)
                expect(status == 200, 'served over IPv6 too')
            except Exception as e:
                expect(False, f'served over IPv6 too ({e})')
        try:
            get(f'https://localhost:{port}/CMakeCache.txt', ca, timeout=5)
            expect(False, 'what the site does not hold is not found')
        except urllib.error.HTTPError as e:
            expect(e.code == 404, 'what the site does not hold is not found')
        except Exception as e:
            expect(False, f'what the site does not hold is not found ({e})')
        idle.close()
    finally:
        server.kill()
        server.wait()

    # A build tree, or no site at all: one line, and nothing served.
    tree = os.path.join(tmp, 'build-web')
    os.makedirs(os.path.join(tree, 'CMakeFiles'))
    open(os.path.join(tree, 'CMakeCache.txt'), 'w').close()
    for where, says in ((tree, 'is a build tree, not the site'), (os.path.join(tree, 'site'), 'run scripts/web.sh')):
        p = subprocess.run([sys.executable, SERVE, where, '0'], capture_output=True, text=True, timeout=30)
        lines = p.stderr.strip().splitlines()
        expect(p.returncode != 0 and len(lines) == 1 and says in lines[0], f'{where}: refused in one line ({says})')


def leaf(cert_dir, tmp, san):
    key, csr, out, ext = (os.path.join(tmp, n) for n in ('leaf.key', 'leaf.csr', 'leaf.pem', 'leaf.ext'))
    with open(ext, 'w') as f:
        f.write(f'subjectAltName={san}\nextendedKeyUsage=serverAuth\n')
    subprocess.run(['openssl', 'req', '-new', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
                    '-keyout', key, '-out', csr, '-subj', '/CN=leaf'], check=True, capture_output=True)
    subprocess.run(['openssl', 'x509', '-req', '-in', csr, '-CA', f'{cert_dir}/cert.pem', '-CAkey', f'{cert_dir}/key.pem',
                    '-CAcreateserial', '-days', '30', '-extfile', ext, '-out', out], check=True, capture_output=True)
    return out


def certificate_cases(tmp):
    # A machine named "dev" (a public suffix), at 192.168.1.20 and fd00::20.
    cert_dir = os.path.join(tmp, 'dev-cert')
    subprocess.run(['bash', CERT, cert_dir], check=True,
                   env=dict(os.environ, WOB_CERT_HOST='Dev', WOB_CERT_ADDRESSES='192.168.1.20 fd00::20'))
    mode = os.stat(f'{cert_dir}/key.pem').st_mode & 0o777
    expect(mode == 0o600, f'the key is readable by its owner alone ({oct(mode)})')
    rows = [
        ('DNS:dev.local', True),
        ('DNS:localhost', True),
        ('IP:192.168.1.20', True),
        ('IP:fd00::20', True),
        ('IP:127.0.0.1', True),
        ('DNS:www.google.dev', False),
        ('DNS:dev', False),
        ('DNS:x.localhost', False),
        ('DNS:www.dev.local', False),
        ('DNS:example.com', False),
        ('DNS:local', False),
        ('IP:192.168.1.21', False),
        ('IP:8.8.8.8', False),
        ('IP:fd00::21', False),
        ('DNS:dev.local,DNS:www.google.dev', False),
    ]
    for san, vouched in rows:
        pem = leaf(cert_dir, tmp, san)
        p = subprocess.run(['openssl', 'verify', '-CAfile', f'{cert_dir}/cert.pem', pem], capture_output=True, text=True)
        said = p.stdout + p.stderr
        # Refused for its name, not for anything else about the leaf.
        ok = p.returncode == 0 if vouched else p.returncode != 0 and 'subtree violation' in said
        reason = re.search(r'error \d+ at \d+ depth lookup: (.*)', said)
        expect(ok, f'a leaf for {san} is {"vouched for" if vouched else "refused"}'
                   f'{" (" + reason.group(1) + ")" if reason else ""}')
    # Made again only when the names change.
    before = open(f'{cert_dir}/cert.pem').read()
    subprocess.run(['bash', CERT, cert_dir], check=True,
                   env=dict(os.environ, WOB_CERT_HOST='dev', WOB_CERT_ADDRESSES='192.168.1.20 fd00::20'))
    expect(open(f'{cert_dir}/cert.pem').read() == before, 'kept while the names stay the same')


def main():
    with tempfile.TemporaryDirectory(prefix='wob-lan-') as tmp:
        server_cases(tmp)
        certificate_cases(tmp)
    if failures:
        print(f'{len(failures)} failed', flush=True)
        sys.exit(1)


if __name__ == '__main__':
    main()
