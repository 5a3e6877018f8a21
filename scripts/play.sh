#!/usr/bin/env bash
# Installs what is missing, builds the game, and starts it in a window.
#   scripts/play.sh [game options]    e.g. --fullscreen, --ads demo, --data-dir DIR
#   scripts/play.sh --help            its own options, then the game's
#   scripts/play.sh --web [PORT]      builds the web version and serves its site (build-web/site/)
#                                     on this machine only,
#                                     http://127.0.0.1:PORT/ (8080, or a free port when that is taken)
#   scripts/play.sh --web --lan [PORT]  the same over HTTPS on every address of this machine, for a
#                                     tablet at home: a certificate is made on the spot (kept in
#                                     build/web-cert/ while the addresses stay the same) and its
#                                     SHA-256 fingerprint printed, to compare with the one the tablet
#                                     shows; it is offered at /certificate.crt for the tablet to trust
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  cat <<'EOF'
Usage: scripts/play.sh [GAME OPTION]...    build the game into build/ and play it in a window
       scripts/play.sh --web [PORT]        build the browser version into build-web/ and serve its
                                           folder build-web/site/ on http://127.0.0.1:PORT/ (8080,
                                           or a free port when that is taken)
       scripts/play.sh --web --lan [PORT]  the same over HTTPS on every address of this machine, for
                                           a tablet at home: a certificate is made on the spot (kept
                                           in build/web-cert/) and its SHA-256 fingerprint printed
       scripts/play.sh --help              this help, then the game's own options
Installs what is missing first (scripts/deps.sh). The game's options are passed on to it, such as
--fullscreen, --data-dir DIR, --ads demo, --mute, --verbose.
EOF
  if [ -x build/wobble-puzzles ]; then
    printf '\nThe game (build/wobble-puzzles --help):\n'
    build/wobble-puzzles --help
  else
    echo "(build/wobble-puzzles --help lists them all once it is built)"
  fi
  exit 0
fi
if [ "${1:-}" = "--web" ]; then
  shift
  lan=0
  if [ "${1:-}" = "--lan" ]; then lan=1; shift; fi
  port=${1:-8080}
  if ! [[ "$port" =~ ^[0-9]{1,5}$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
    echo "play.sh: --web takes a port from 1 to 65535, not '$port'" >&2
    exit 2
  fi
  scripts/web.sh
  if [ $lan -eq 0 ]; then
    exec python3 scripts/web-serve.py build-web/site "$port"
  fi
  scripts/deps.sh openssl
  addresses=$(hostname -I 2>/dev/null || true)
  cert=build/web-cert
  scripts/web-cert.sh "$cert"
  echo "certificate $(openssl x509 -in "$cert/cert.pem" -noout -fingerprint -sha256 | cut -d= -f2)"
  echo "  (SHA-256; the tablet shows it under the address bar's lock, or where it warns of the certificate)"
  WOB_LAN_ADDRESSES="$addresses" exec python3 scripts/web-serve.py build-web/site "$port" --tls "$cert/cert.pem" "$cert/key.pem"
fi
scripts/deps.sh
configure_and_build default wobble-puzzles
exec build/wobble-puzzles "$@"
