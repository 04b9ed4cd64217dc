#!/usr/bin/env bash
# Regenerates morvane_arginfo.h from morvane.stub.php with PHP's gen_stub.php.
# gen_stub.php wants PHP-Parser in a directory beside itself; this runs a
# throwaway copy of it in a temporary directory next to Debian's php-parser
# package, so nothing is downloaded and PHP's build directory stays untouched.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(php-config --extension-dir | sed 's,/[^/]*$,,')/build
[ -f "$build/gen_stub.php" ] || build=/usr/lib/php/$(php-config --phpapi)/build
if [ ! -d /usr/share/php/PhpParser ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends php-parser
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$build/gen_stub.php" "$tmp/"
version=$(sed -n 's/^ *\$version = "\(4\.[0-9.]*\)";/\1/p' "$tmp/gen_stub.php")
mkdir -p "$tmp/PHP-Parser-$version/lib"
ln -s /usr/share/php/PhpParser "$tmp/PHP-Parser-$version/lib/PhpParser"
php "$tmp/gen_stub.php" -f "$here/morvane.stub.php"
