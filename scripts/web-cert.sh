#!/usr/bin/env bash
# Makes the certificate the home network's server shows (scripts/play.sh --web --lan), into DIR:
#   scripts/web-cert.sh DIR      DIR/cert.pem, DIR/key.pem (readable by you alone), DIR/names
# It is kept while the machine's names and addresses stay the same and it has more than a day left.
#
# A tablet trusts it as an authority (a service worker needs a certificate the device trusts), so its
# name constraints let it vouch for exact names only: localhost, <host>.local and the machine's own
# addresses (IPv4 and IPv6), never a name under them (x.localhost, www.<host>.local) and never a bare
# host name, which another site can have (a machine named "dev" must not vouch for www.google.dev).
# WOB_CERT_HOST and WOB_CERT_ADDRESSES stand in for `hostname -s` and `hostname -I` (tests).
set -euo pipefail
dir=${1:?usage: web-cert.sh DIR}
host=${WOB_CERT_HOST-$(hostname -s 2>/dev/null || true)}
addresses=${WOB_CERT_ADDRESSES-$(hostname -I 2>/dev/null || true)}
# A host name as a DNS label: letters, digits and hyphens, lower case.
host=$(printf '%s' "$host" | tr 'A-Z' 'a-z' | tr -cd 'a-z0-9-')
names="DNS:localhost"
constraints="permitted;DNS:localhost,excluded;DNS:.localhost"
if [ -n "$host" ]; then
  names="$names,DNS:$host.local"
  constraints="$constraints,permitted;DNS:$host.local,excluded;DNS:.$host.local"
fi
# The loopback addresses always, so that both kinds of address are constrained even on a machine
# without a network.
for a in 127.0.0.1 ::1 $addresses; do
  case ",$names," in *",IP:$a,"*) continue ;; esac
  names="$names,IP:$a"
  case "$a" in
    *:*) constraints="$constraints,permitted;IP:$a/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" ;;
    *) constraints="$constraints,permitted;IP:$a/255.255.255.255" ;;
  esac
done
mkdir -p "$dir"
chmod 700 "$dir"
if ! [ -s "$dir/cert.pem" ] || [ "$(cat "$dir/names" 2>/dev/null)" != "$constraints" ] ||
   ! openssl x509 -in "$dir/cert.pem" -noout -checkend 86400 >/dev/null 2>&1; then
  (umask 077
   openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 365 \
     -keyout "$dir/key.pem" -out "$dir/cert.pem" -subj "/CN=Wobble Puzzles at home" \
     -addext "subjectAltName=$names" -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
     -addext "nameConstraints=critical,$constraints" \
     -addext "keyUsage=critical,digitalSignature,keyCertSign" -addext "extendedKeyUsage=serverAuth" \
     2>"$dir/openssl.log" || { cat "$dir/openssl.log" >&2; exit 1; })
  printf '%s' "$constraints" >"$dir/names"
fi
