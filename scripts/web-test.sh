#!/usr/bin/env bash
# Builds the web version and plays it in headless Chromium (web/test/play.test.mjs): the manifest and
# the service worker, puzzle 1 played to its win, its completed look in another tab and after a reload,
# a start offline, a new build replacing the old one whole, a pack that fails and is tried again, Back,
# and the figures (load over throttled links, the drag's cost) beside their goals; then, on an emulated
# phone (web/test/phone.test.mjs), the carried piece's layer against the stage drawn whole, a
# touchcancel, the sound output at rest, the loading ring and card; then a host that misbehaves
# (web/test/loading.test.mjs: builds switched mid-load, a pack served broken once, a pack that always
# fails while the child goes back or asks for another mode), the ads with a local stand-in for the ad
# network's loader (web/test/ads.test.mjs), and the served folder build-web/site/ against its manifest
# and through Debian's nginx with our snippet (web/test/host.test.mjs). Installs Chromium and the
# test's npm packages when they are missing. Screenshots: build-web/shots/.
#   scripts/web-test.sh              the test
#   scripts/web-test.sh --measure    only the figures, the median of three runs (with the phone's and
#                                    tablet's, and the peer jigsaw headbreaker beside them)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh

scripts/web.sh

[ -n "${CHROMIUM:-}" ] || command -v chromium-browser >/dev/null 2>&1 || need_command chromium chromium
web_test_modules

if [ "${1:-}" = "--measure" ]; then
  exec node web/test/measure.mjs build-web
fi
node web/test/play.test.mjs
node web/test/phone.test.mjs
node web/test/loading.test.mjs
# The ads test compares the browser's ad breaks with the headless game's interstitials on one round.
build_folder build wobble-puzzles
node web/test/ads.test.mjs
# The served folder against its manifest, and through Debian's nginx with packaging/web/nginx.conf.
scripts/deps.sh nginx-light
node web/test/host.test.mjs
