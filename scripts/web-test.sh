#!/usr/bin/env bash
# Builds the web version and plays it in headless Chromium (web/test/play.test.mjs): title, the jigsaw
# picker, puzzle 1 played to its win, and its completed look surviving a reload. Installs Chromium and
# the test's npm packages when they are missing. Screenshots: build-web/shots/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/web.sh

sudo_if_needed() { if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi; }
if [ -z "${CHROMIUM:-}" ] && ! command -v chromium >/dev/null 2>&1 && ! command -v chromium-browser >/dev/null 2>&1; then
  echo "Installing chromium"
  sudo_if_needed apt-get update -qq
  DEBIAN_FRONTEND=noninteractive sudo_if_needed apt-get install -y -qq --no-install-recommends chromium
fi
if ! command -v node >/dev/null 2>&1; then
  echo "Installing nodejs and npm"
  sudo_if_needed apt-get update -qq
  DEBIAN_FRONTEND=noninteractive sudo_if_needed apt-get install -y -qq --no-install-recommends nodejs npm
fi
if ! [ -d web/test/node_modules/playwright-core ]; then
  (cd web/test && npm ci --no-audit --no-fund)
fi

node web/test/play.test.mjs
