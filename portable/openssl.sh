#!/usr/bin/env bash
# Builds OpenSSL 3.0's libcrypto for the portable artifacts and prints the
# folder it is installed in (include/, lib/libcrypto.a).
#
# Sources: the upstream tarball of Debian's openssl source package, one of
# those listed in openssl.lock, taken by name from the pool of the
# machine's own Debian mirror (and its security archive) with apt's
# downloader, checked against its SHA-256 in the lock on every run. By name
# and not by suite, so the OpenSSL 3.0 tarball comes down on every host
# (a release whose own openssl is another series included) for as long as
# any suite of the archive carries it. The result is cached under the
# portable cache, keyed by the tarball's hash, the toolchain's integrity and
# this recipe.
#
# Configuration: static only, nothing loaded from disk at run time.
#   no-shared            libcrypto.a only, linked into each artifact
#   no-module, no-dso    no provider or engine is ever loaded from a file
#   no-engine            no engine support at all
#   no-autoload-config   no openssl.cnf / OPENSSL_CONF unless a caller asks
# The openssldir points at a folder that does not exist, and symbols are
# compiled hidden so they stay out of every artifact's dynamic table.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mrv_ensure_zig
mrv_deps portable

# ---- sources ----------------------------------------------------------------
src_dir=$mrv_cache/src
mkdir -p "$src_dir"

# The pool folders the locked tarballs may be in: the mirror's and its
# security archive's.
pool_dirs() {
  local uris u main
  uris=$(mrv_debian_uris)
  [ -n "$uris" ] || uris=http://deb.debian.org/debian
  main=$(printf '%s\n' $uris | grep -v -- '-security$' | sed -n 1p || true)
  main=${main:-http://deb.debian.org/debian}
  printf '%s\n' $uris | grep -q -- '-security$' || uris="$uris ${main%/debian}/debian-security"
  for u in $uris; do
    case "$u" in
      *-security) echo "$u/pool/updates/main/o/openssl" ;;
      *) echo "$u/pool/main/o/openssl" ;;
    esac
  done
}

# Downloads the first locked tarball a pool has, its hash checked by apt.
fetch_sources() {
  local sum name dir
  local dirs
  dirs=$(pool_dirs)
  mrv_log "fetching a locked openssl tarball from $(echo $dirs)"
  : >"$mrv_cache/apt-source.log"
  while read -r sum name; do
    case "$sum" in ''|'#'*) continue ;; esac
    for dir in $dirs; do
      if /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file \
        "$dir/$name" "$src_dir/$name.part" "SHA256:$sum" >>"$mrv_cache/apt-source.log" 2>&1; then
        mv "$src_dir/$name.part" "$src_dir/$name"
        return 0
      fi
      rm -f "$src_dir/$name.part" "$src_dir/$name.part.FAILED"
    done
  done <"$lock"
  mrv_log "no locked tarball came down (see $mrv_cache/apt-source.log)"
}

lock=$mrv_portable_dir/openssl.lock
tarball=
while read -r sum name; do
  case "$sum" in ''|'#'*) continue ;; esac
  if [ -f "$src_dir/$name" ]; then tarball=$name; break; fi
done <"$lock"
if [ -z "$tarball" ]; then
  fetch_sources
  while read -r sum name; do
    case "$sum" in ''|'#'*) continue ;; esac
    if [ -f "$src_dir/$name" ]; then tarball=$name; break; fi
  done <"$lock"
  [ -n "$tarball" ] || mrv_die "no OpenSSL tarball listed in $lock was fetched (got: $(cd "$src_dir" && ls openssl_*.orig.tar.gz 2>/dev/null | tr '\n' ' '))"
fi
(cd "$src_dir" && grep -F "  $tarball" "$lock" | sha256sum --quiet -c -) ||
  mrv_die "$tarball does not match its SHA-256 in $lock"
src_sha=$(grep -F "  $tarball" "$lock" | cut -d' ' -f1)

# ---- cached build -------------------------------------------------------------
recipe_sha=$(cat "${BASH_SOURCE[0]}" "$mrv_portable_dir/zig-cc" | sha256sum | cut -c1-16)
key=$(printf '%s %s %s' "$src_sha" "$mrv_zig_integrity" "$recipe_sha" | sha256sum | cut -c1-16)
out=$mrv_cache/openssl-$key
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
make -j"${MRV_JOBS:-$(nproc)}" build_libs >make.log 2>&1 || { tail -40 make.log >&2; mrv_die "OpenSSL build failed"; }
stage=$work/stage
make install_dev DESTDIR="$stage" >install.log 2>&1 || { tail -20 install.log >&2; mrv_die "OpenSSL install failed"; }
cp configdata.pm "$stage/nonexistent/morvane-openssl/"
cp LICENSE.txt "$stage/nonexistent/morvane-openssl/LICENSE.txt"
rm -rf "$out.tmp"
mv "$stage/nonexistent/morvane-openssl" "$out.tmp"
rm -rf "$out"
mv "$out.tmp" "$out"
touch "$out/.complete"
printf '%s\n' "$out"
