#!/usr/bin/env bash
# Installs the Debian packages the game and its tests need, when any is missing; packages named on the
# command line as well (scripts/perf.sh adds what it measures with). Every script installs through it.
# When another apt or dpkg holds the package system's lock, it waits for it (WOB_DEPS_LOCK_WAIT
# seconds, 600 unless set) and then gives up with one line that says so.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-mixer-dev librsvg2-dev libcairo2-dev libpng-dev libimagequant-dev libzopfli-dev
  nlohmann-json3-dev libstb-dev libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev xvfb xauth
  libgl1 libglx-mesa0 libgl1-mesa-dri xdotool
  desktop-file-utils appstream dpkg-dev file python3 openssl
  help2man lintian nginx-light lighttpd
  "$@"
)
lock_wait=${WOB_DEPS_LOCK_WAIT:-600}
lock_poll=${WOB_DEPS_LOCK_POLL:-3}

# A package is there when it is unpacked and configured, held or not; one whose triggers have yet
# to run (triggers-pending, triggers-awaited) works already, and dpkg runs them on its next call.
installed() {
  dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null |
    grep -Eqx '(install|hold) ok (installed|triggers-pending|triggers-awaited)'
}

# apt_get ARG...: apt-get, run again while another package manager holds the lock it needs (the
# lock is taken before anything changes, so trying again is safe), for lock_wait seconds at most.
apt_get() {
  local err deadline=$((SECONDS + lock_wait)) said=0 status holder
  err=$(mktemp)
  while :; do
    status=0
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$err" || status=$?
    if [ $status -eq 0 ] || ! grep -Eq 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$err"; then
      cat "$err" >&2
      rm -f "$err"
      return $status
    fi
    if [ $SECONDS -ge $deadline ]; then
      holder=$(grep -o 'process [0-9]* ([^)]*)' "$err" | head -1 || true)
      rm -f "$err"
      echo "deps.sh: ${holder:-another package manager} still holds the package system's lock after ${lock_wait} s; run scripts/deps.sh again once it is done" >&2
      return 1
    fi
    [ $said -eq 1 ] || echo "deps.sh: waiting for another package manager to finish (at most ${lock_wait} s)" >&2
    said=1
    sleep "$lock_poll"
  done
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
