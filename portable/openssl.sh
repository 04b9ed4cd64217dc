#!/usr/bin/env bash
# Builds the OpenSSL libcrypto of the portable artifacts and prints the
# folder it is installed in (include/, lib/libcrypto.a, SOURCE: which upload
# it was built from). Everything else goes to stderr.
#
# Sources: the upstream tarball of Debian's openssl source package, of the
# release series and from the source suite that openssl.lock names, fetched
# with apt-get source through a private apt configuration under the cache
# (its own deb-src list, lists and cache folders; Debian's archive keyring
# verifies the suite's signed index; the host's apt setup is not touched).
# Any upload of the series that apt verified is taken, the newest the mirror
# serves; which one is recorded in the build log, the tarball's SHA256SUMS
# and INSTALL. The result is cached under the portable cache, keyed by the
# tarball's hash, the toolchain's integrity and this recipe.
#
# Configuration: static only, nothing loaded from disk at run time.
#   no-shared            libcrypto.a only, linked into each artifact
#   no-module, no-dso    no provider or engine is ever loaded from a file
#   no-engine            no engine support at all
#   no-autoload-config   no openssl.cnf / OPENSSL_CONF unless a caller asks
# The openssldir points at a folder that does not exist, and symbols are
# compiled hidden so they stay out of every artifact's dynamic table.
set -euo pipefail
# shellcheck source=portable/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mrv_ensure_zig
mrv_need portable

# ---- sources ----------------------------------------------------------------
lock=$mrv_portable_dir/openssl.lock
series=$(sed -n 's/^series[[:space:]]\+//p' "$lock")
suite=$(sed -n 's/^suite[[:space:]]\+//p' "$lock")
{ [ -n "$series" ] && [ -n "$suite" ]; } || mrv_die "$lock names no series or suite"
src_dir=$mrv_cache/src-$suite
# The newest upload of the series that apt verified and the mirror serves (a
# verified one is used for 7 days before the index is asked again;
# scripts/roots.sh, mrv_apt_source).
record=$(mrv_apt_source "$suite" openssl "$src_dir" "$series")
deb_version=$(sed -n 1p "$record")
read -r src_sha tarball < <(awk '$2 ~ /^openssl_.*\.orig\.tar\.gz$/ { print; exit }' "$record")
[ -n "${tarball:-}" ] || mrv_die "$record names no upstream tarball of openssl"
[ "$(sha256sum <"$src_dir/$tarball" | cut -d' ' -f1)" = "$src_sha" ] ||
  mrv_die "$src_dir/$tarball no longer has the SHA-256 apt verified ($src_sha): remove it and run again"
# openssl.lock records the uploads builds have used; one of the same name
# with another hash is not what the archive published.
recorded=$(awk -v n="$tarball" '$2 == n { print $1 }' "$lock")
if [ -n "$recorded" ] && [ "$recorded" != "$src_sha" ]; then
  mrv_die "$tarball has SHA-256 $src_sha, but $lock records $recorded for it"
fi
upstream=${tarball#openssl_}
upstream=${upstream%.orig.tar.gz}
mrv_log "OpenSSL $upstream: $tarball, SHA-256 $src_sha, Debian source package openssl $deb_version ($suite)$([ -n "$recorded" ] || echo "; not yet recorded in portable/openssl.lock")"

# ---- cached build -------------------------------------------------------------
# The recipe is this part of the file and the compiler wrapper (the fetch
# above changes no build).
recipe_sha=$({ sed -n '/^# ---- cached build/,$p' "${BASH_SOURCE[0]}"; cat "$mrv_portable_dir/zig-cc"; } |
  sha256sum | cut -c1-16)
key=$(printf '%s %s %s' "$src_sha" "$mrv_zig_integrity" "$recipe_sha" | sha256sum | cut -c1-16)
out=$mrv_cache/openssl-$key
if [ -f "$out/.complete" ]; then
  printf '%s\n' "$out"
  exit 0
fi
# One build at a time; another run waiting here then finds it made.
exec {lock}>"$out.lock"
flock "$lock"
if [ -f "$out/.complete" ]; then
  printf '%s\n' "$out"
  exit 0
fi

work=$(mktemp -d "$mrv_cache/openssl-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xzf "$src_dir/$tarball" -C "$work"
cd "$work"/openssl-*/
# Build strings carry the sources' own date, not the build's.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(stat -c %Y VERSION.dat)
export PATH=$mrv_portable_dir:$PATH
mrv_log "building $tarball (static libcrypto for glibc $mrv_glibc_baseline), cache $out"
# The compiler is named without its folder, so the build strings do not
# depend on where the source tree is.
./Configure linux-x86_64 \
  no-shared no-module no-dso no-engine no-autoload-config \
  no-tests no-ui-console \
  --prefix=/nonexistent/morvane-openssl --openssldir=/nonexistent/morvane-openssl \
  --libdir=lib \
  CC=zig-cc AR=ar RANLIB=ranlib \
  CFLAGS="-O2 -fPIC -fvisibility=hidden -fstack-protector-strong -D_FORTIFY_SOURCE=2 -ffunction-sections -fdata-sections" \
  >configure.log 2>&1 || { tail -30 configure.log >&2; mrv_die "OpenSSL Configure failed"; }
# libcrypto only (libssl is not used), its headers, the build's
# configuration and the licence.
{ make build_generated && make -j"${MRV_JOBS:-$(nproc)}" libcrypto.a; } >make.log 2>&1 ||
  { log_dir=${MRV_LOG_DIR:-$mrv_cache}
    mkdir -p "$log_dir"
    cp make.log "$log_dir/openssl-make.log"; tail -40 make.log >&2
    mrv_die "OpenSSL build failed (log: $log_dir/openssl-make.log)"; }
stage=$work/stage
mkdir -p "$stage/include/openssl" "$stage/lib"
cp include/openssl/*.h "$stage/include/openssl/"
cp libcrypto.a "$stage/lib/"
cp configdata.pm "$stage/"
cp LICENSE.txt "$stage/LICENSE.txt"
rm -rf "$out.tmp"
mv "$stage" "$out.tmp"
rm -rf "$out"
mv "$out.tmp" "$out"
printf 'OpenSSL %s: %s, SHA-256 %s (Debian source package openssl %s, %s)\n' \
  "$upstream" "$tarball" "$src_sha" "$deb_version" "$suite" >"$out/SOURCE"
touch "$out/.complete"
printf '%s\n' "$out"
