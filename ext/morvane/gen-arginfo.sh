#!/usr/bin/env bash
# Regenerates morvane_arginfo.h from morvane.stub.php with PHP's gen_stub.php.
# gen_stub.php wants PHP-Parser in a directory beside itself; this runs a
# throwaway copy of it in a temporary directory next to Debian's php-parser
# package, so nothing is downloaded and PHP's build directory stays untouched.
#   ./gen-arginfo.sh           rewrite morvane_arginfo.h
#   ./gen-arginfo.sh --check   only compare: exit 1 when morvane_arginfo.h is
#                              not what the stub gives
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
  if ! cmp -s "$tmp/morvane_arginfo.h" "$here/morvane_arginfo.h"; then
    echo "gen-arginfo: morvane_arginfo.h is not what morvane.stub.php gives; run $0" >&2
    diff "$here/morvane_arginfo.h" "$tmp/morvane_arginfo.h" >&2 || true
    exit 1
  fi
  echo "gen-arginfo: morvane_arginfo.h matches morvane.stub.php"
  exit 0
fi
php "$tmp/gen_stub.php" -f "$here/morvane.stub.php"
