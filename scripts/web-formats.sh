#!/usr/bin/env bash
# Measures lossless WebP against PNG for the baked pictures: download size and the browser's own
# decode time (web/test/formats.mjs, in headless Chromium). Installs Debian's webp (cwebp) when it is
# missing; the WebP copies go to build/webp/. Not part of test.sh: it informs the choice of format.
#   scripts/web-formats.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
scripts/deps.sh webp
configure_and_build default content
web_test_modules
content=build/content
out=build/webp
find "$content" -name '*.png' -print0 | while IFS= read -r -d '' png; do
  webp="$out/${png#"$content"/}"
  webp="${webp%.png}.webp"
  mkdir -p "$(dirname "$webp")"
  [ "$webp" -nt "$png" ] || cwebp -quiet -lossless -z 9 -exact "$png" -o "$webp"
done
node web/test/formats.mjs "$content" "$out"
