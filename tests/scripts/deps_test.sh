#!/usr/bin/env bash
# scripts/deps.sh against stand-ins for dpkg-query and apt-get on the PATH: which package states
# count as installed, and what it does while another package manager holds the lock.
set -uo pipefail
deps=$(cd "$(dirname "$0")/../../scripts" && pwd)/deps.sh
work=$(mktemp -d /tmp/wob-deps-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/status"
# dpkg-query -W -f='${Status}\n' PACKAGE: status/PACKAGE's line, "install ok installed" without one,
# and dpkg's own refusal for a package it has never heard of.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
p=${!#}
f=$STUB_DIR/status/$p
if [ -f "$f" ] && [ "$(cat "$f")" = unknown ]; then echo "dpkg-query: no packages found matching $p" >&2; exit 1; fi
if [ -f "$f" ]; then cat "$f"; else echo "install ok installed"; fi
STUB
# apt-get: logs its words; refuses as apt does while lock-failures counts down, or for good with
# "locked" present; fails otherwise with "broken" present.
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$STUB_DIR/apt.log"
n=$(cat "$STUB_DIR/lock-failures" 2>/dev/null || echo 0)
if [ -e "$STUB_DIR/locked" ] || [ "$n" -gt 0 ]; then
  echo $((n - 1)) >"$STUB_DIR/lock-failures"
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
if [ -e "$STUB_DIR/broken" ]; then echo "E: Unable to locate package $2" >&2; exit 100; fi
exit 0
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
export STUB_DIR=$work PATH="$work/bin:$PATH" WOB_DEPS_LOCK_POLL=0.1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
reset() { rm -f "$work/status/"* "$work/apt.log" "$work/lock-failures" "$work/locked" "$work/broken"; }
# run_deps PACKAGE...: deps.sh with extra packages; its exit status in $status, its words in $out.
run_deps() { status=0; out=$("$deps" "$@" 2>&1) || status=$?; }
installs() { grep '^install' "$work/apt.log" 2>/dev/null | sed 's/.*--no-install-recommends //'; }

# Package states: which are there already, and which deps.sh asks apt to install.
while read -r state wanted; do
  reset
  echo "$state" | tr _ ' ' >"$work/status/wob-extra"
  run_deps wob-extra
  got=$(installs)
  [ $status -eq 0 ] || fail "'$state': deps.sh failed: $out"
  if [ "$wanted" = yes ]; then
    [ "$got" = wob-extra ] || fail "'$state' should be installed, apt-get was asked for '$got'"
  else
    [ -z "$got" ] && ! [ -e "$work/apt.log" ] || fail "'$state' counts as installed, yet apt-get ran: $(cat "$work/apt.log")"
  fi
done <<'TABLE'
install_ok_installed             no
install_ok_triggers-pending      no
install_ok_triggers-awaited      no
hold_ok_installed                no
install_ok_half-configured       yes
install_ok_unpacked              yes
deinstall_ok_config-files        yes
unknown_ok_not-installed         yes
unknown                          yes
TABLE

# Only the missing ones are asked for, after an update, without questions.
reset
echo "deinstall ok config-files" >"$work/status/cmake"
echo unknown >"$work/status/wob-extra"
echo "install ok triggers-pending" >"$work/status/wob-other"
run_deps wob-extra wob-other
[ $status -eq 0 ] || fail "two missing packages: deps.sh failed: $out"
[ "$(head -1 "$work/apt.log")" = "update -qq" ] || fail "apt-get update first, got: $(head -1 "$work/apt.log")"
[ "$(installs)" = "cmake wob-extra" ] || fail "asked for '$(installs)' instead of 'cmake wob-extra'"

# Another package manager holds the lock for a while: deps.sh waits for it, says so once, installs.
reset
echo unknown >"$work/status/wob-extra"
echo 3 >"$work/lock-failures"
WOB_DEPS_LOCK_WAIT=30 run_deps wob-extra
[ $status -eq 0 ] || fail "a lock held for a while: deps.sh failed: $out"
[ "$(installs)" = wob-extra ] || fail "after the lock: asked for '$(installs)'"
[ "$(grep -c waiting <<<"$out")" = 1 ] || fail "the wait is said once: $out"
grep -q "Could not get lock" <<<"$out" && fail "apt's lock errors are not shown while waiting: $out"

# ... and holds it for good: deps.sh gives up after its wait, in one line naming the holder.
reset
echo unknown >"$work/status/wob-extra"
touch "$work/locked"
start=$SECONDS
# Two seconds on bash's whole-second clock: at least one, so apt is sure to be tried again (with one,
# a start just before the clock ticks could give up after a single try).
WOB_DEPS_LOCK_WAIT=2 run_deps wob-extra
[ $status -ne 0 ] || fail "a lock held for good: deps.sh succeeded"
[ $((SECONDS - start)) -lt 20 ] || fail "the wait is bounded: it took $((SECONDS - start)) s"
[ "$(grep -c 'holds the package system.s lock after 2 s' <<<"$out")" = 1 ] &&
  grep -q 'process 4242 (unattended-upgr)' <<<"$out" || fail "no clear line about the lock: $out"
[ "$(grep -c '^update' "$work/apt.log")" -ge 2 ] || fail "apt-get was not tried again while waiting"
grep -q '^install' "$work/apt.log" && fail "install ran after the update could not lock"

# Any other failure of apt-get fails at once, with apt's own words.
reset
echo unknown >"$work/status/wob-extra"
touch "$work/broken"
WOB_DEPS_LOCK_WAIT=30 run_deps wob-extra
[ $status -ne 0 ] || fail "a failing apt-get: deps.sh succeeded"
grep -q "Unable to locate package" <<<"$out" || fail "apt's error is shown: $out"
[ "$(grep -c '^update' "$work/apt.log")" = 1 ] || fail "a failure other than the lock is not tried again"

[ $failures -eq 0 ] && echo "deps.sh: all cases pass"
exit $((failures > 0))
