#!/usr/bin/env bash
# Builds the portable artifacts for legacy x86_64 Linux hosts (glibc 2.12 and
# later, any OpenSSL or none in the host process) and writes
#   dist/morvane-VERSION-linux-x86_64.tar.gz
# with the PHP 5.3 module, the library and the key tool, each self-contained,
# and the PHP 7/8 module's source for phpize builds against the library.
# Installs what it needs (Debian packages, Zig from the npm registry, OpenSSL
# from Debian's sources, the series and suite portable/openssl.lock names);
# prints the tarball's path on stdout and nothing else there. Downloads and
# compiled OpenSSL are cached under
# ${XDG_CACHE_HOME:-$HOME/.cache}/morvane/portable.
#
# Environment: PORTABLE_BUILD_DIR (default build/portable), PORTABLE_DIST_DIR
# (default dist), PORTABLE_CHECKS=1 also builds the legacy-host test programs.
set -euo pipefail
# shellcheck source=portable/common.sh
source "$(dirname "$0")/../portable/common.sh"
root=$mrv_root
build=${PORTABLE_BUILD_DIR:-$root/build/portable}
dist=${PORTABLE_DIST_DIR:-$root/dist}

mrv_need portable
if [ "${PORTABLE_CHECKS:-0}" = 1 ]; then mrv_need portable-checks; fi
mrv_ensure_zig
openssl_root=$("$mrv_portable_dir/openssl.sh")
openssl_source=$(cat "$openssl_root/SOURCE")
openssl_version=$(sed -n 's/^OpenSSL \([^:]*\):.*/\1/p' "$openssl_root/SOURCE")
mrv_log "libcrypto: $openssl_source"

version=$(sed -n 's/^project(morvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || mrv_die "no project version in CMakeLists.txt"
name=morvane-$version-linux-x86_64
epoch=$(mrv_source_date_epoch)
export SOURCE_DATE_EPOCH=$epoch

# One build in this folder at a time (the portable checks run side by side
# and each asks for the tarball): another run waits here, then finds it
# built.
mkdir -p "$(dirname "$build")"
exec {build_lock}>"$build.lock"
flock "$build_lock"

# Source paths inside the objects are relative to the tree's root.
export MRV_PREFIX_MAP="$root=."
mrv_log "building $name (glibc $mrv_glibc_baseline baseline) in $build"
# A build folder configured from another source folder (an older layout of
# the portable build) is made anew.
if [ -f "$build/CMakeCache.txt" ] &&
   [ "$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")" != "$root" ]; then
  mrv_log "$build was configured from another source folder: starting it anew"
  rm -rf "$build"
fi
cmake -S "$root" -B "$build" -DMRV_PORTABLE=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/portable/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DMRV_OPENSSL_ROOT="$openssl_root" \
  -DMRV_TEST="$([ "${PORTABLE_CHECKS:-0}" = 1 ] && echo ON || echo OFF)" >/dev/null
cmake --build "$build" -j"${MRV_JOBS:-$(nproc)}" >"$build/build.log" 2>&1 ||
  { tail -40 "$build/build.log" >&2; mrv_die "portable build failed (log: $build/build.log)"; }

# ---- the tree -----------------------------------------------------------------
stage=$build/stage
rm -rf "$stage"
top=$stage/$name
mkdir -p "$top/php53" "$top/lib/pkgconfig" "$top/include" "$top/bin" "$top/licenses" \
  "$top/docs" "$top/man/man1"
install -m 0755 "$build/php53/morvane.so" "$top/php53/morvane.so"
# the 5.3 module's own ini: it has none of the PHP 8 module's settings
install -m 0644 "$root/portable/morvane.ini" "$top/php53/morvane.ini"
install -m 0644 "$root/docs/php.md" "$top/docs/php.md"
install -m 0644 "$root/tools/morvane-keytool.1" "$top/man/man1/morvane-keytool.1"
install -m 0644 "$root/LICENSE" "$root/NOTICE" "$top/"
# The module's source, for phpize builds against this tree on PHP 7 and 8.
mkdir -p "$top/ext/morvane"
for f in config.m4 morvane.cpp morvane_functions.h morvane_arginfo.h \
  morvane_legacy_arginfo.h morvane.stub.php morvane.ini; do
  install -m 0644 "$root/ext/morvane/$f" "$top/ext/morvane/$f"
done
install -m 0755 "$build/libmorvane_api.so.0" "$top/lib/libmorvane_api.so.0"
ln -s libmorvane_api.so.0 "$top/lib/libmorvane_api.so"
install -m 0644 "$root/api/morvane_api.h" "$top/include/morvane_api.h"
sed "s/@VERSION@/$version/" "$root/portable/morvane_api.pc.in" >"$top/lib/pkgconfig/morvane_api.pc"
chmod 0644 "$top/lib/pkgconfig/morvane_api.pc"
install -m 0755 "$build/morvane-keytool" "$top/bin/morvane-keytool"
sed -e "s/@VERSION@/$version/g" -e "s/@NAME@/$name/g" -e "s/@OPENSSL_VERSION@/$openssl_version/g" \
  -e "s|@OPENSSL_SOURCE@|$openssl_source|g" "$root/portable/INSTALL.in" >"$top/INSTALL"
chmod 0644 "$top/INSTALL"
install -m 0644 "$openssl_root/LICENSE.txt" "$top/licenses/OpenSSL.txt"
install -m 0644 "$mrv_zig_dir/lib/libcxx/LICENSE.TXT" "$top/licenses/llvm-runtimes.txt"
install -m 0644 "$mrv_zig_dir/LICENSE" "$top/licenses/zig-runtime.txt"
# The first line, a comment sha256sum -c passes over, names the libcrypto's
# sources.
# (SHA256SUMS is written after the list of files is taken.)
# shellcheck disable=SC2094
(cd "$top" && { printf '# libcrypto: %s\n' "$openssl_source"
   find . -type f ! -name SHA256SUMS | LC_ALL=C sort | sed 's:^\./::' | xargs sha256sum; } >SHA256SUMS &&
   chmod 0644 SHA256SUMS)

# ---- the archive: fixed times, owners and order; gzip without name or time ----
mkdir -p "$dist"
out=$dist/$name.tar.gz
find "$top" -exec touch -h -d "@$epoch" {} +
(cd "$stage" && LC_ALL=C tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner \
   --mtime="@$epoch" -cf - "$name") | gzip -9 -n >"$out.tmp"
mv "$out.tmp" "$out"
mrv_log "wrote $out ($(stat -c %s "$out") bytes)"
printf '%s\n' "$out"
