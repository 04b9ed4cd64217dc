#!/usr/bin/env bash
# Checks the install and PHP's own build of the module, in a staging root:
#   1. cmake --install of the main build (build/default) into a DESTDIR;
#   2. a C program built against the installed library through pkg-config;
#   3. the PHP 8 module built with phpize/configure/make against the
#      installed library, then the .phpt suite run against that module.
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
echo "install-check: library, header and morvane_api.pc work"

cp -r "$root/ext/morvane" "$stage/ext"
(
  cd "$stage/ext"
  phpize >/dev/null 2>&1
  ./configure --with-morvane="$inst" >/dev/null
  make -j"$cores" >/dev/null
)
echo "install-check: phpize build done"
LD_LIBRARY_PATH=$libdir MORVANE_MODULE=$stage/ext/modules/morvane.so \
  "$root/scripts/phpt.sh" >/dev/null
echo "install-check: .phpt suite passes against the phpize build"
