#!/usr/bin/env python3
"""Serves the browser build (build-web/) as the README asks a host to:
  web-serve.py ROOT PORT                          http://127.0.0.1:PORT/ (loopback is a secure context)
  web-serve.py ROOT PORT --tls CERT KEY           https on every address, for a tablet at home
A file's .gz beside it is sent where the browser takes gzip; URLs that carry the build's version (?v=)
never change and may be kept for a year; everything else (the page, the service worker, the manifest)
is asked for again each time. Folders are not listed. With --tls the certificate itself is offered at
/certificate.crt, for a tablet to trust (a service worker needs a certificate the device trusts).
"""
import http.server
import os
import socketserver
import ssl
import sys
import urllib.parse

TYPES = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
    '.pack': 'application/octet-stream', '.webmanifest': 'application/manifest+json',
    '.json': 'application/json', '.png': 'image/png',
}


def main():
    args = sys.argv[1:]
    if len(args) not in (2, 5) or (len(args) == 5 and args[2] != '--tls'):
        sys.stderr.write('usage: web-serve.py ROOT PORT [--tls CERT KEY]\n')
        sys.exit(2)
    root = os.path.realpath(args[0])
    port = int(args[1])
    cert = args[3] if len(args) == 5 else None
    cert_pem = open(cert, 'rb').read() if cert else None

    class Handler(http.server.BaseHTTPRequestHandler):
        server_version = 'wobble-puzzles'

        def do_HEAD(self):
            self.serve(head=True)

        def do_GET(self):
            self.serve(head=False)

        def serve(self, head):
            url = urllib.parse.urlsplit(self.path)
            rel = urllib.parse.unquote(url.path)
            if rel == '/certificate.crt' and cert_pem:
                return self.send(200, cert_pem, 'application/x-x509-ca-cert', 'no-cache', head)
            if rel.endswith('/'):
                rel += 'index.html'
            path = os.path.realpath(os.path.join(root, rel.lstrip('/')))
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                return self.send(404, b'', 'text/plain', 'no-cache', head)
            gz = 'gzip' in self.headers.get('Accept-Encoding', '') and os.path.isfile(path + '.gz')
            with open(path + '.gz' if gz else path, 'rb') as f:
                body = f.read()
            versioned = 'v' in urllib.parse.parse_qs(url.query)
            cache = 'public, max-age=31536000, immutable' if versioned else 'no-cache'
            self.send(200, body, TYPES.get(os.path.splitext(path)[1], 'application/octet-stream'), cache, head,
                      'gzip' if gz else None)

        def send(self, status, body, ctype, cache, head, encoding=None):
            self.send_response(status)
            self.send_header('Content-Type', ctype)
            self.send_header('Content-Length', str(len(body)))
            self.send_header('Cache-Control', cache)
            self.send_header('X-Content-Type-Options', 'nosniff')
            if encoding:
                self.send_header('Content-Encoding', encoding)
                self.send_header('Vary', 'Accept-Encoding')
            self.end_headers()
            if not head:
                self.wfile.write(body)

        def log_message(self, fmt, *a):
            pass

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    host = '0.0.0.0' if cert else '127.0.0.1'
    try:
        httpd = Server((host, port), Handler)
    except OSError:
        httpd = Server((host, 0), Handler)
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.load_cert_chain(cert, args[4])
        httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
    port = httpd.server_address[1]
    if cert:
        addresses = os.environ.get('WOB_LAN_ADDRESSES', '').split() or ['<this machine>']
        print('Wobble Puzzles for the home network (Ctrl-C stops); open on the tablet:', flush=True)
        for a in addresses:
            print(f'  https://{"[" + a + "]" if ":" in a else a}:{port}/', flush=True)
    else:
        print(f'Wobble Puzzles in a browser: http://127.0.0.1:{port}/  (Ctrl-C stops)', flush=True)
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
