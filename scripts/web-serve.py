#!/usr/bin/env python3
"""Serves the browser build's site (build-web/site/, the files scripts/web.sh puts there to be served and
nothing else) as the README asks a host to:
  web-serve.py SITE PORT                          http://127.0.0.1:PORT/ (loopback is a secure context)
  web-serve.py SITE PORT --tls CERT KEY           https on every address, IPv4 and IPv6, for a tablet
A build tree (one holding CMakeCache.txt or CMakeFiles/) is never served.
A file's .gz beside it is sent where the browser takes gzip; URLs that carry the build's version (?v=)
never change and may be kept for a year; everything else (the page, the service worker, the manifest)
is asked for again each time. Folders are not listed. With --tls the certificate itself is offered at
/certificate.crt, for a tablet to trust (a service worker needs a certificate the device trusts).
Each connection has a thread of its own, where its TLS handshake happens too, with a time limit for
the handshake and for each request, and there are at most MAX_CONNECTIONS at once: a client that
connects and sends nothing holds up no one else.
"""
import http.server
import os
import socket
import socketserver
import ssl
import sys
import threading
import urllib.parse

HANDSHAKE_SECONDS = 10   # a tablet on a home network shakes hands in well under a second
REQUEST_SECONDS = 30     # an idle kept-alive connection, or a request sent slowly, goes after this
MAX_CONNECTIONS = 128    # far beyond one family's tablets; more wait their turn in the listen queue

TYPES = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
    '.pack': 'application/octet-stream', '.webmanifest': 'application/manifest+json',
    '.json': 'application/json', '.png': 'image/png',
}


def main():
    args = sys.argv[1:]
    if len(args) not in (2, 5) or (len(args) == 5 and args[2] != '--tls'):
        sys.stderr.write('usage: web-serve.py SITE PORT [--tls CERT KEY]\n')
        sys.exit(2)
    root = os.path.realpath(args[0])
    if not os.path.isdir(root):
        sys.stderr.write(f'web-serve.py: there is no site to serve at {args[0]}: run scripts/web.sh\n')
        sys.exit(1)
    if os.path.exists(os.path.join(root, 'CMakeCache.txt')) or os.path.exists(os.path.join(root, 'CMakeFiles')):
        sys.stderr.write(f'web-serve.py: {args[0]} is a build tree, not the site: run scripts/web.sh and serve its site/\n')
        sys.exit(1)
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

    ctx = None
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.load_cert_chain(cert, args[4])
    slots = threading.BoundedSemaphore(MAX_CONNECTIONS)

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True
        request_queue_size = 64

        def server_bind(self):
            if self.address_family == socket.AF_INET6:
                # Both kinds of address on the one socket.
                self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
            super().server_bind()

        def process_request(self, request, client_address):
            # The accept loop only hands the connection over: a thread takes it from here. At the bound,
            # the loop waits for a slot (each is let go within the time limits) rather than refuse.
            slots.acquire()
            try:
                super().process_request(request, client_address)
            except Exception:
                slots.release()
                raise

        def process_request_thread(self, request, client_address):
            try:
                if ctx:
                    request.settimeout(HANDSHAKE_SECONDS)
                    try:
                        request = ctx.wrap_socket(request, server_side=True)
                    except (OSError, ssl.SSLError):
                        self.shutdown_request(request)
                        return
                super().process_request_thread(request, client_address)
            finally:
                slots.release()

        def handle_error(self, request, client_address):
            pass  # a client that went away, or timed out

    class Server6(Server):
        address_family = socket.AF_INET6

    Handler.timeout = REQUEST_SECONDS

    def listen(port):
        if not cert:
            return Server(('127.0.0.1', port), Handler)
        try:
            return Server6(('::', port), Handler)
        except OSError:
            if not socket.has_ipv6:
                return Server(('0.0.0.0', port), Handler)
            raise

    try:
        httpd = listen(port)
    except OSError:
        httpd = listen(0)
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
