#!/usr/bin/env bash
# Installs what is missing, builds the game, and starts it in a window.
#   scripts/play.sh [game options]   e.g. --fullscreen, --ads demo, --data-dir DIR
#   scripts/play.sh --web [PORT]      builds the web version and serves it on localhost (port 8080, or a
#                                     free one when that is taken); open the address it prints
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--web" ]; then
  scripts/web.sh
  exec python3 - "${2:-8080}" build-web <<'PY'
import functools, http.server, socketserver, sys
port, root = int(sys.argv[1]), sys.argv[2]
class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".data": "application/octet-stream", ".js": "text/javascript"}
    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
handler = functools.partial(Handler, directory=root)
try:
    httpd = Server(("127.0.0.1", port), handler)
except OSError:
    httpd = Server(("127.0.0.1", 0), handler)
print(f"Wobble Puzzles in a browser: http://127.0.0.1:{httpd.server_address[1]}/  (Ctrl-C stops)", flush=True)
try:
    httpd.serve_forever()
except KeyboardInterrupt:
    pass
PY
fi
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target wobble-puzzles
exec build/wobble-puzzles "$@"
