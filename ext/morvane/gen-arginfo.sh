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
#
# The committed files are the output of PHP $canonical's gen_stub.php, the
# oldest PHP 8 the module is built for: what it writes compiles on that PHP
# and every later one. Where the host's PHP is another version, its
# generator writes other text, so --check checks what holds for every
# version and says what it skipped:
#   always: the stub hash in each file is the stub's, and each file
#           declares the stub's functions with their parameters, in order;
#   PHP $canonical: the files are byte for byte what gen_stub.php writes;
#   another PHP whose gen_stub.php takes the host's PHP-Parser: what that
#           generator writes declares the same functions and parameters.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
canonical=8.2
"$here/../../scripts/install-deps.sh" arginfo
php_version=$(php -r 'echo PHP_MAJOR_VERSION, ".", PHP_MINOR_VERSION;')
build=/usr/lib/php/$(php-config --phpapi)/build
[ -f "$build/gen_stub.php" ] || build=$(php-config --extension-dir | sed 's,/[^/]*$,,')/build
[ -f "$build/gen_stub.php" ] || { echo "gen-arginfo: no gen_stub.php for PHP $php_version (looked in $build)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# PHP-Parser: the version gen_stub.php asks for, and Debian's package's.
# (The $version of the sed pattern and ${Version} are literal text.)
# shellcheck disable=SC2016
wanted=$(sed -n 's/^ *\$version = "\([0-9][0-9.]*\)";/\1/p' "$build/gen_stub.php" | head -n1)
have=$(dpkg-query -W -f='${Version}' php-parser 2>/dev/null | sed 's/^[0-9]*://; s/[-+~].*//')
generator_runs=0
if [ -n "$wanted" ] && [ "${wanted%%.*}" = "${have%%.*}" ]; then
  generator_runs=1
  cp "$build/gen_stub.php" "$tmp/"
  mkdir -p "$tmp/PHP-Parser-$wanted/lib"
  ln -s /usr/share/php/PhpParser "$tmp/PHP-Parser-$wanted/lib/PhpParser"
fi
why_not="PHP $php_version's gen_stub.php asks for PHP-Parser ${wanted:-?}, Debian's php-parser here is ${have:-absent}"

if [ "${1:-}" != --check ]; then
  [ "$generator_runs" = 1 ] || { echo "gen-arginfo: cannot generate: $why_not" >&2; exit 1; }
  if [ "$php_version" != "$canonical" ]; then
    echo "gen-arginfo: warning: PHP $php_version's generator, not PHP $canonical's: the committed file is PHP $canonical's output" >&2
  fi
  php "$tmp/gen_stub.php" -f "$here/morvane.stub.php"
  exit 0
fi

# The functions and their parameters, one "name(a,b,...)" a line, from the
# stub or from an arginfo header (#define aliases resolved).
cat >"$tmp/signatures.php" <<'PHP'
<?php
$text = file_get_contents($argv[2]);
$out = [];
if ($argv[1] === 'stub') {
    preg_match_all('/^function\s+(\w+)\s*\(([^)]*)\)/m', $text, $m, PREG_SET_ORDER);
    foreach ($m as $f) {
        preg_match_all('/\$(\w+)/', $f[2], $p);
        $out[] = $f[1] . '(' . implode(',', $p[1]) . ')';
    }
} else {
    $blocks = [];
    preg_match_all('/^ZEND_BEGIN_ARG_\w+\(arginfo_(\w+),(.*?)^ZEND_END_ARG_INFO\(\)/ms', $text, $m, PREG_SET_ORDER);
    foreach ($m as $b) {
        preg_match_all('/^\s*ZEND_ARG_\w+\(\s*\w+\s*,\s*(\w+)/m', $b[2], $p);
        $blocks[$b[1]] = implode(',', $p[1]);
    }
    preg_match_all('/^#define arginfo_(\w+) arginfo_(\w+)/m', $text, $m, PREG_SET_ORDER);
    foreach ($m as $d) {
        $blocks[$d[1]] = $blocks[$d[2]] ?? '?';
    }
    preg_match_all('/^(?:ZEND_BEGIN_ARG_\w+\(|#define )arginfo_(\w+)/m', $text, $m);
    foreach ($m[1] as $name) {
        $out[] = $name . '(' . $blocks[$name] . ')';
    }
}
echo implode("\n", $out), "\n";
PHP
sigs() { php -n "$tmp/signatures.php" "$1" "$2"; }
fail() {
  echo "gen-arginfo: $1; run $0 with PHP $canonical" >&2
  [ $# -lt 3 ] || diff "$2" "$3" >&2 || true
  exit 1
}

stub=$here/morvane.stub.php
files=(morvane_arginfo.h morvane_legacy_arginfo.h)
# (PHP's $argv, in PHP's code.)
# shellcheck disable=SC2016
hash=$(php -n -r 'echo sha1(str_replace("\r\n", "\n", file_get_contents($argv[1])));' "$stub")
sigs stub "$stub" >"$tmp/stub.sigs"
for f in "${files[@]}"; do
  grep -q "Stub hash: $hash" "$here/$f" ||
    fail "$f does not carry the stub's hash ($hash): the stub changed after it was generated"
  sigs header "$here/$f" >"$tmp/$f.sigs"
  cmp -s "$tmp/stub.sigs" "$tmp/$f.sigs" ||
    fail "$f does not declare the stub's functions and parameters" "$tmp/stub.sigs" "$tmp/$f.sigs"
done
echo "gen-arginfo: ${files[*]} carry the stub's hash and its $(wc -l <"$tmp/stub.sigs") functions' parameters"

if [ "$generator_runs" != 1 ]; then
  echo "gen-arginfo: skipped: running gen_stub.php ($why_not); the byte comparison needs PHP $canonical's generator"
  exit 0
fi
mkdir "$tmp/out"
cp "$stub" "$tmp/out/"
php "$tmp/gen_stub.php" -f "$tmp/out/morvane.stub.php" >/dev/null
for f in "${files[@]}"; do
  if [ "$php_version" = "$canonical" ]; then
    cmp -s "$tmp/out/$f" "$here/$f" ||
      fail "$f is not what morvane.stub.php gives" "$here/$f" "$tmp/out/$f"
  else
    sigs header "$tmp/out/$f" >"$tmp/out/$f.sigs"
    cmp -s "$tmp/out/$f.sigs" "$tmp/$f.sigs" ||
      fail "PHP $php_version's gen_stub.php declares other functions or parameters than $f" "$tmp/$f.sigs" "$tmp/out/$f.sigs"
  fi
done
if [ "$php_version" = "$canonical" ]; then
  echo "gen-arginfo: ${files[*]} are byte for byte what PHP $php_version's gen_stub.php writes"
else
  echo "gen-arginfo: PHP $php_version's gen_stub.php declares the same functions and parameters in ${files[*]}"
  echo "gen-arginfo: skipped: the byte comparison (the committed files are PHP $canonical's output; PHP $php_version's generator writes other text)"
fi
