#!/usr/bin/env bash
# Builds the game for web browsers into build-web/, and puts the files a host serves, and nothing
# else, into build-web/site/ (the code, the content in packs, the page, the service worker, the web
# app manifest and its icons), listed with their SHA-256 sums in build-web/site.manifest.
# Installs Debian's emscripten if it is missing and bakes the native content first if needed.
#   scripts/web.sh            then: scripts/play.sh --web
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build-web"
. scripts/lib.sh

need_command emcc emscripten

# The content is baked by the native tools (librsvg, the synthesiser); the browser gets the result.
scripts/deps.sh lame
configure_and_build default content wob-web-screens wob-bake
content="$root/build/content"

# Debian's emscripten runs its JavaScript tools with the distribution's node modules (acorn).
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# Debian ships emscripten's system libraries prebuilt in a frozen cache. An emscripten without them
# builds them once, into a cache inside the build folder, so a rebuild does not pay for them again.
sys_cache=$(em-config CACHE 2>/dev/null || true)
if [ -z "${EM_CACHE:-}" ] && ! [ -f "$sys_cache/sysroot/lib/wasm32-emscripten/libc.a" ]; then
  export EM_CACHE="$out/em-cache"
  export EM_FROZEN_CACHE=0
fi

# A build folder configured from the browser build's former place is configured afresh.
if [ -f "$out/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root/web" "$out/CMakeCache.txt"; then
  rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
fi
emcmake cmake -S web -B "$out" -DCMAKE_BUILD_TYPE=MinSizeRel -DWOB_WERROR=ON -DWOB_CONTENT="$content" \
  -DWOB_NATIVE="$root/build" >/dev/null
build_folder "$out"

# The folder a host serves: the files the release step lists (site.list), and nothing else, with
# their SHA-256 sums in site.manifest beside it (sha256sum's format: `cd site && sha256sum -c
# ../site.manifest` checks them).
site="$out/site"
rm -rf "$site.new"
mkdir -p "$site.new"
while IFS= read -r f; do
  install -D -m 644 "$out/$f" "$site.new/$f"
done <"$out/site.list"
for f in wobble-puzzles.js wobble-puzzles.wasm index.html sw.js manifest.webmanifest packs/start.pack; do
  [ -f "$site.new/$f" ] || { echo "web build: $f is not in the served folder" >&2; exit 1; }
done
(cd "$site.new" && find . -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 sha256sum) >"$out/site.manifest.new"
rm -rf "$site"
mv "$site.new" "$site"
mv "$out/site.manifest.new" "$out/site.manifest"
echo "web build: $site, to serve as it is ($(du -sh "$site" | cut -f1); the files are listed in $out/site.manifest)"
