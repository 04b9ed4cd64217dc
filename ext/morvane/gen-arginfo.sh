#!/usr/bin/env bash
# Regenerates morvane_arginfo.h (PHP 8) and morvane_legacy_arginfo.h (PHP 7:
# no types, which PHP 7 would enforce on internal functions with a TypeError
# instead of the functions' own warnings) from morvane.stub.php with PHP's
# gen_stub.php (the stub's @generate-legacy-arginfo asks for the second).
# gen_stub.php wants PHP-Parser in a directory beside itself; this runs a
# throwaway copy of it in a temporary directory next to Debian's php-parser
# package, so nothing is downloaded and PHP's build directory stays untouched.
#   ./gen-arginfo.sh           rewrite both files
#   ./gen-arginfo.sh --check   only compare: exit 1 when either file is not
#                              what the stub gives
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(php-config --extension-dir | sed 's,/[^/]*$,,')/build
[ -f "$build/gen_stub.php" ] || build=/usr/lib/php/$(php-config --phpapi)/build
if [ ! -d /usr/share/php/PhpParser ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends php-parser >/dev/null ||
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends php-parser >/dev/null; }
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$build/gen_stub.php" "$tmp/"
version=$(sed -n 's/^ *\$version = "\(4\.[0-9.]*\)";/\1/p' "$tmp/gen_stub.php")
mkdir -p "$tmp/PHP-Parser-$version/lib"
ln -s /usr/share/php/PhpParser "$tmp/PHP-Parser-$version/lib/PhpParser"
if [ "${1:-}" = --check ]; then
  cp "$here/morvane.stub.php" "$tmp/"
  php "$tmp/gen_stub.php" -f "$tmp/morvane.stub.php" >/dev/null
  status=0
  for f in morvane_arginfo.h morvane_legacy_arginfo.h; do
    if ! cmp -s "$tmp/$f" "$here/$f"; then
      echo "gen-arginfo: $f is not what morvane.stub.php gives; run $0" >&2
      diff "$here/$f" "$tmp/$f" >&2 || true
      status=1
    fi
  done
  [ "$status" -eq 0 ] || exit 1
  echo "gen-arginfo: morvane_arginfo.h and morvane_legacy_arginfo.h match morvane.stub.php"
  exit 0
fi
php "$tmp/gen_stub.php" -f "$here/morvane.stub.php"
