#!/usr/bin/env bash
# Makes the demo key pair of the examples:
#   demo-password     the password of the demo key. It is a demo credential,
#                     published on purpose: never use it, or the key sealed
#                     under it, for anything but the demo.
#   demo-key.sealed   a fresh RSA-1024 private key sealed under that password
#   demo-cert.der     its self-signed certificate (DER), subject
#                     /C=AA/O=Morvane Demo/CN=demo.example, valid 3650 days
# Rerunnable: each run replaces the three files with a new key. Needs the
# openssl command and the built tool, ${BUILD_DIR:-build/default}/tools/morvane-keytool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${BUILD_DIR:-$root/build/default}
keytool=$build/tools/morvane-keytool
if [ ! -x "$keytool" ]; then
  echo "make-demo-keys.sh: $keytool is missing; build the project first" >&2
  exit 1
fi

password="morvane-demo-password"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl genrsa -traditional -out "$work/demo-key.pem" 1024 2>/dev/null
printf '%s\n' "$password" >"$here/demo-password"
"$keytool" seal --in "$work/demo-key.pem" --out "$here/demo-key.sealed" \
  --password-file "$here/demo-password" --force
"$keytool" selfsign --key "$here/demo-key.sealed" \
  --password-file "$here/demo-password" \
  --subject "/C=AA/O=Morvane Demo/CN=demo.example" --days 3650 \
  --out "$here/demo-cert.der" --force
"$keytool" inspect --key "$here/demo-key.sealed" \
  --password-file "$here/demo-password" >/dev/null
echo "wrote demo-password, demo-key.sealed and demo-cert.der in $here"
