#!/usr/bin/env bash
# Checks the install and PHP's own build of the module, in a staging root:
#   1. cmake --install of the main build (build/default) into a DESTDIR;
#   2. a C program built against the installed library through pkg-config,
#      and examples/quickstart.c through find_package(morvane) as morvane::api
#      and as its old name morvane::morvane_api;
#   3. cmake --install --prefix into a folder of its own: module, ini and
#      stub under that prefix, the module loading with no library path set,
#      then the test and demo scripts with that module enabled as if
#      system-wide (they must use the fresh build alone);
#      a reinstall keeping an edited ini;
#   4. the PHP 8 module built with phpize/configure/make against the
#      installed library (configure refusing a DIR without it), its own
#      `make test` in that copy, then the .phpt suite run against it.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
mrv_need build
build=$(mrv_dir default)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
dest=$stage/root

DESTDIR=$dest cmake --install "$build" >/dev/null
inst=$dest$prefix
libdir=$(dirname "$(find "$inst" -name 'libmorvane_api.so' | head -1)")
[ -f "$inst/include/morvane_api.h" ] || { echo "install: header missing" >&2; exit 1; }
[ -x "$inst/bin/morvane-keytool" ] || { echo "install: keytool missing" >&2; exit 1; }

cat > "$stage/use.c" <<'C'
#include <morvane_api.h>
#include <stdio.h>
#include <string.h>
int main(void) {
  unsigned char out[8];
  int len = 0;
  if (base64enc((const unsigned char *)"mrv", 3, out, &len) != 0) return 1;
  printf("%.*s\n", len, (const char *)out);
  return memcmp(out, "bXJ2", 4) != 0;
}
C
export PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$dest
# shellcheck disable=SC2046
cc -o "$stage/use" "$stage/use.c" $(pkg-config --cflags --libs morvane_api)
LD_LIBRARY_PATH=$libdir "$stage/use" >/dev/null
# Found without libcrypto.pc (the header needs nothing of OpenSSL's).
PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags --libs morvane_api >/dev/null ||
  { echo "install: morvane_api.pc needs more than itself" >&2; exit 1; }
echo "install-check: library, header and morvane_api.pc work"

# find_package from the staged install, both target names.
mkdir -p "$stage/app"
cat > "$stage/app/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(app C)
find_package(morvane 0.99 REQUIRED)
add_executable(quickstart "$root/examples/quickstart.c")
target_link_libraries(quickstart PRIVATE morvane::api)
add_executable(quickstart_old_name "$root/examples/quickstart.c")
target_link_libraries(quickstart_old_name PRIVATE morvane::morvane_api)
CMAKE
cmake -S "$stage/app" -B "$stage/app/build" -DCMAKE_PREFIX_PATH="$inst" >/dev/null
cmake --build "$stage/app/build" >/dev/null
demo=$root/examples
for exe in quickstart quickstart_old_name; do
  out=$(LD_LIBRARY_PATH=$libdir "$stage/app/build/$exe" "$demo/demo-key.sealed" \
    "$demo/demo-password" "$demo/demo-cert.der")
  [ "$out" = "128-byte signature, verifySign: success" ] ||
    { echo "install: $exe printed: $out" >&2; exit 1; }
done
echo "install-check: find_package(morvane) gives morvane::api and morvane::morvane_api"

# The PHP files of the staged install: module, ini and stub.
php_api=$(php-config --extension-dir | sed 's,.*/,,')
[ -f "$inst/lib/php/$php_api/morvane.so" ] || { echo "install: module missing" >&2; exit 1; }
[ -f "$inst/share/morvane/morvane.stub.php" ] || { echo "install: stub missing" >&2; exit 1; }

# Another prefix, given at install time.
opt=$stage/opt
cmake --install "$build" --prefix "$opt" >/dev/null
module=$opt/lib/php/$php_api/morvane.so
ini=$(find "$opt/etc/php" -name morvane.ini | head -1)
if [ ! -f "$module" ] || [ -z "$ini" ]; then
  echo "install --prefix: module or ini not under the prefix" >&2; exit 1
fi
grep -qx "extension=$module" "$ini" ||
  { echo "install --prefix: $ini does not name $module" >&2; exit 1; }
# ($ORIGIN: the loader's, not the shell's.)
# shellcheck disable=SC2016
readelf -d "$module" | grep -q 'RUNPATH.*\[\$ORIGIN/' ||
  { echo "install --prefix: the module's run path is not its own" >&2; exit 1; }
loaded=$(env -u LD_LIBRARY_PATH php -n -d extension="$module" \
  -r 'echo morvane_error_string(MORVANE_ERR_BAD_SIGNATURE);')
[ "$loaded" = "the signature does not match the data" ] ||
  { echo "install --prefix: the module did not load: $loaded" >&2; exit 1; }
echo "install-check: --prefix puts module, ini and run path under the prefix"

# A reinstall keeps an edited ini and puts the new one beside it; an unedited
# ini is replaced, and a stale morvane.ini.new goes.
shipped=$(cat "$ini")
echo "morvane.sealed_key_cache = 16" >>"$ini"
cmake --install "$build" --prefix "$opt" >/dev/null
grep -qx "morvane.sealed_key_cache = 16" "$ini" ||
  { echo "install: a reinstall lost the edited $ini" >&2; exit 1; }
[ "$(cat "$ini.new")" = "$shipped" ] ||
  { echo "install: no $ini.new with the shipped ini beside the edited one" >&2; exit 1; }
mv "$ini.new" "$ini"
cmake --install "$build" --prefix "$opt" >/dev/null
if [ "$(cat "$ini")" != "$shipped" ] || [ -e "$ini.new" ]; then
  echo "install: an unedited ini was not simply replaced" >&2; exit 1
fi
doc=$(grep -o "$opt/[^ ]*php\.md" "$ini" | head -1)
if [ -z "$doc" ] || [ ! -f "$doc" ]; then
  echo "install: the ini points to a reference that is not installed" >&2; exit 1
fi
echo "install-check: a reinstall keeps an edited ini (the new one as morvane.ini.new)"

# That module enabled as if system-wide: the scripts still test the fresh
# build, and only it.
PHP_INI_SCAN_DIR=$(dirname "$ini")
export PHP_INI_SCAN_DIR
php -m | grep -x morvane >/dev/null || { echo "install: the ini does not enable morvane" >&2; exit 1; }
"$root/scripts/phpt.sh" >/dev/null
"$root/scripts/demo.sh" >/dev/null
unset PHP_INI_SCAN_DIR
echo "install-check: phpt.sh and demo.sh ignore a morvane enabled system-wide"

cp -r "$root/ext/morvane" "$stage/ext"
(
  cd "$stage/ext"
  phpize >/dev/null 2>&1
  # A DIR given without the library is an error that names it.
  if out=$(./configure --with-morvane="$stage/nonexistent" 2>&1); then
    echo "install: configure --with-morvane=DIR ignored a DIR without the library" >&2
    exit 1
  fi
  grep -q "with-morvane=$stage/nonexistent" <<<"$out" ||
    { echo "install: configure did not name the DIR: $(tail -1 <<<"$out")" >&2; exit 1; }
  ./configure --with-morvane="$inst" >/dev/null
  make -j"$cores" >/dev/null
  # The copy's own tests, as its user runs them: those that need the
  # repository around ext/morvane skip.
  LD_LIBRARY_PATH=$libdir NO_INTERACTION=1 REPORT_EXIT_STATUS=1 make test >make-test.log 2>&1 ||
    { grep -E '^(FAIL|Tests )' make-test.log >&2; echo "install: make test of the phpize copy failed" >&2; exit 1; }
)
echo "install-check: phpize build done; its make test passes"
LD_LIBRARY_PATH=$libdir MORVANE_MODULE=$stage/ext/modules/morvane.so \
  "$root/scripts/phpt.sh" >/dev/null
echo "install-check: .phpt suite passes against the phpize build"
