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
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

mrv_ensure_zig
mrv_deps portable

# ---- sources ----------------------------------------------------------------
lock=$mrv_portable_dir/openssl.lock
series=$(sed -n 's/^series[[:space:]]\+//p' "$lock")
suite=$(sed -n 's/^suite[[:space:]]\+//p' "$lock")
[ -n "$series" ] && [ -n "$suite" ] || mrv_die "$lock names no series or suite"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
src_dir=$mrv_cache/src
apt_dir=$mrv_cache/apt-$suite
log=${MRV_LOG_DIR:-$mrv_cache}/openssl-fetch.log
# What was fetched and verified last: "TARBALL SHA256 DEBIAN_VERSION".
verified=$src_dir/openssl-$series-$suite.verified
# A verified tarball is used for this long before the index is asked again.
max_age_days=7
mkdir -p "$src_dir" "$(dirname "$log")"

apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/empty"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o Dir::Etc::Preferences=/dev/null -o "Dir::Etc::PreferencesParts=$apt_dir/empty"
          -o Dir::Etc::Trusted=/dev/null -o "Dir::Etc::TrustedParts=$apt_dir/empty"
          -o APT::Default-Release= -o APT::Sandbox::User=root
          # Verification stays on whatever the host's apt.conf.d says.
          -o Acquire::AllowInsecureRepositories=false
          -o Acquire::AllowDowngradeToInsecureRepositories=false
          -o APT::Get::AllowUnauthenticated=false -o Acquire::AllowWeakRepositories=false)

fetch_failed() {
  { grep -E '^(E|Err|W):' "$log" | tail -n 20 || tail -n 20 "$log"; } >&2
  mrv_die "$1: check the network (or the proxy in /etc/apt/apt.conf.d), that the Debian mirror of the host's apt sources serves $suite, and that $keyring carries $suite's archive key; apt's output: $log"
}

# Upstream version and SHA-256 of each orig tarball of the series that the
# verified Sources index lists, newest first: "VERSION DEBIAN_VERSION SHA256 NAME".
listed_tarballs() {
  apt-cache "${apt_opts[@]}" showsrc openssl 2>>"$log" | awk '
    /^Version:/ { v = $2 }
    /^Checksums-Sha256:/ { in_sums = 1; next }
    /^[^ ]/ { in_sums = 0 }
    in_sums && $3 ~ /^openssl_.*\.orig\.tar\.gz$/ {
      u = $3; sub(/^openssl_/, "", u); sub(/\.orig\.tar\.gz$/, "", u)
      print u, v, $1, $3
    }' | awk -v s="$series." 'index($1, s) == 1 && !seen[$1]++' | sort -V -r -k1,1
}

fetch_sources() {
  local uris u main_uris="" security_uris=""
  uris=$(mrv_debian_uris)
  [ -n "$uris" ] || uris=http://deb.debian.org/debian
  for u in $uris; do
    case "$u" in
      *-security) security_uris+=" $u" ;;
      *) main_uris+=" $u" ;;
    esac
  done
  [ -f "$keyring" ] || mrv_deps portable
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/empty"
  {
    for u in $main_uris; do
      printf 'deb-src [signed-by=%s] %s %s main\n' "$keyring" "$u" "$suite"
      printf 'deb-src [signed-by=%s] %s %s-updates main\n' "$keyring" "$u" "$suite"
    done
    for u in $security_uris; do
      printf 'deb-src [signed-by=%s] %s %s-security main\n' "$keyring" "$u" "$suite"
    done
  } >"$apt_dir/sources.list"
  mrv_log "fetching the index of Debian's openssl sources in $suite ($(echo $main_uris $security_uris)); apt's output: $log"
  echo "== apt-get update ($(date -u +%FT%TZ))" >>"$log"
  apt-get "${apt_opts[@]}" update >>"$log" 2>&1 || fetch_failed "apt-get update of $suite's source index failed"
  # Only signed indexes count.
  ls "$apt_dir/lists"/*_dists_"${suite}"_InRelease >/dev/null 2>&1 ||
    fetch_failed "no signed index (InRelease) of $suite came down"

  local rows row upstream version sha name tmp
  rows=$(listed_tarballs)
  [ -n "$rows" ] || fetch_failed "the index of $suite lists no openssl $series.x source"
  # The newest upload the mirror has: an index may list one whose files are
  # not (or not yet) on the mirror.
  while read -r upstream version sha name; do
    tmp=$(mktemp -d "$src_dir/fetch.XXXXXX")
    echo "== apt-get source openssl=$version" >>"$log"
    (cd "$tmp" && apt-get "${apt_opts[@]}" source --download-only "openssl=$version") >>"$log" 2>&1 || true
    if [ -f "$tmp/$name" ] && [ "$(sha256sum <"$tmp/$name" | cut -d' ' -f1)" = "$sha" ]; then
      mv -f "$tmp/$name" "$src_dir/$name"
      rm -rf "$tmp"
      printf '%s %s %s\n' "$name" "$sha" "$version" >"$verified"
      mrv_log "fetched $name (openssl $version from $suite; SHA-256 $sha, as the signed index lists it)"
      return 0
    fi
    rm -rf "$tmp"
    mrv_log "openssl $version is in $suite's index, but the mirror does not serve $name (harmless: the next older verified upload is tried)"
  done <<<"$rows"
  return 1
}

tarball= src_sha= deb_version=
if [ -f "$verified" ] && [ -n "$(find "$verified" -mtime -"$max_age_days")" ]; then
  read -r tarball src_sha deb_version <"$verified"
fi
if [ -z "$tarball" ] || [ ! -f "$src_dir/$tarball" ]; then
  tarball=
  if fetch_sources; then
    read -r tarball src_sha deb_version <"$verified"
  elif [ -f "$verified" ]; then
    read -r tarball src_sha deb_version <"$verified"
    [ -f "$src_dir/$tarball" ] || fetch_failed "no openssl $series.x tarball of $suite came down"
    mrv_log "warning: no newer openssl $series.x came down; using $tarball, verified on $(date -u -r "$verified" +%F)"
  else
    fetch_failed "no openssl $series.x tarball of $suite came down"
  fi
fi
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
  { cp make.log "${log%/*}/openssl-make.log"; tail -40 make.log >&2
    mrv_die "OpenSSL build failed (log: ${log%/*}/openssl-make.log)"; }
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
