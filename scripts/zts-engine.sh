#!/usr/bin/env bash
# A thread-safe (ZTS) PHP for the threaded checks: the upstream tree of the
# host release's own php8.x source package (the series of the PHP installed
# here), fetched with apt-get source through a private apt configuration
# (its own deb-src list, lists and cache folders; Debian's archive keyring
# verifies the suite's signed index; the host's apt setup is not touched),
# and built minimal:
#   --enable-zts --enable-embed=shared --enable-cli --disable-all
#   --with-openssl (the extension the .phpt suite compares against)
# Debian's own rules build every SAPI and extension; this build takes a
# fraction of that and runs none of PHP's own tests. The newest upload the
# mirror serves is taken (the exact upload installed may be gone from it).
# The engine is cached by the tarball's SHA-256 and this recipe under
#   ${XDG_CACHE_HOME:-$HOME/.cache}/morvane/zts/<key>
# (bin/php, bin/phpize, bin/php-config, lib/libphp.so, include/php,
# run-tests.php, SOURCE: which upload it is), written atomically.
#
# Usage: zts-engine.sh      build (or find) the engine, print its prefix
# MRV_JOBS: parallel compile jobs (default: every core).
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
cache=${XDG_CACHE_HOME:-$HOME/.cache}/morvane/zts
log() { printf '[zts] %s\n' "$*" >&2; }
die() { printf '[zts] error: %s\n' "$*" >&2; exit 1; }
mkdir -p "$cache"
mrv_need zts

# The series of the release's PHP, e.g. php8.2.
command -v php >/dev/null || mrv_need build
series=php$(php -n -r 'echo PHP_MAJOR_VERSION, ".", PHP_MINOR_VERSION;')
suite=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
[ -n "$suite" ] || die "/etc/os-release names no codename"
fetch_log=$cache/fetch-$series-$suite.log

# Fetches the newest upload of source package PKG that SUITE (with its
# -updates and -security suites) lists and the mirror serves into DEST,
# through a private apt configuration; prints "VERSION" of the upload.
mrv_apt_source() {
  local suite=$1 pkg=$2 dest=$3
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  local apt_dir=$cache/apt-$suite u uris
  local -a opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/empty" -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache" -o Dir::Etc::Preferences=/dev/null
    -o "Dir::Etc::PreferencesParts=$apt_dir/empty" -o Dir::Etc::Trusted=/dev/null
    -o "Dir::Etc::TrustedParts=$apt_dir/empty" -o APT::Default-Release=
    -o APT::Sandbox::User=root -o Acquire::AllowInsecureRepositories=false
    -o Acquire::AllowDowngradeToInsecureRepositories=false
    -o APT::Get::AllowUnauthenticated=false -o Acquire::AllowWeakRepositories=false)
  uris=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    sed -n -e 's/^URIs:[[:space:]]*//p' \
      -e 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p' |
    tr ' ' '\n' | grep -E '/debian(-security)?/?$' | sed 's:/$::' | sort -u || true)
  [ -n "$uris" ] || uris=http://deb.debian.org/debian
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/empty" "$dest"
  for u in $uris; do
    case "$u" in
      *-security) printf 'deb-src [signed-by=%s] %s %s-security main\n' "$keyring" "$u" "$suite" ;;
      *) printf 'deb-src [signed-by=%s] %s %s main\ndeb-src [signed-by=%s] %s %s-updates main\n' \
           "$keyring" "$u" "$suite" "$keyring" "$u" "$suite" ;;
    esac
  done >"$apt_dir/sources.list"
  echo "== apt-get update ($(date -u +%FT%TZ))" >>"$fetch_log"
  apt-get "${opts[@]}" update >>"$fetch_log" 2>&1 || return 1
  ls "$apt_dir/lists"/*_dists_"${suite}"_InRelease >/dev/null 2>&1 || return 1
  local version
  for version in $(apt-cache "${opts[@]}" showsrc "$pkg" 2>>"$fetch_log" |
                   sed -n 's/^Version: //p' | sort -u | sort -V -r); do
    echo "== apt-get source $pkg=$version" >>"$fetch_log"
    if (cd "$dest" && apt-get "${opts[@]}" source --download-only "$pkg=$version") >>"$fetch_log" 2>&1; then
      printf '%s\n' "$version"
      return 0
    fi
    log "$pkg $version is in $suite's index, but the mirror does not serve it; trying the next older upload"
  done
  return 1
}

# ---- sources ----------------------------------------------------------------
# A fetched upload is used for a week before the index is asked again.
verified=$cache/$series-$suite.verified
tarball='' src_sha='' version=''
if [ -f "$verified" ] && [ -n "$(find "$verified" -mtime -7)" ]; then
  read -r tarball src_sha version <"$verified"
  [ -f "$cache/src/$tarball" ] || tarball=
fi
if [ -z "$tarball" ]; then
  mkdir -p "$cache/src"
  fetched=$(mktemp -d "$cache/src/fetch.XXXXXX")
  log "fetching Debian's $series source from $suite (apt's output: $fetch_log)"
  if version=$(mrv_apt_source "$suite" "$series" "$fetched"); then
    tarball=$(find "$fetched" -maxdepth 1 -name "${series}_*.orig.tar.*" -printf '%f\n' | head -n1)
    [ -n "$tarball" ] || die "the $series source of $suite came without an .orig tarball"
    # apt-get source has checked each file against the signed index.
    src_sha=$(sha256sum <"$fetched/$tarball" | cut -d' ' -f1)
    mv -f "$fetched/$tarball" "$cache/src/$tarball"
    printf '%s %s %s\n' "$tarball" "$src_sha" "$version" >"$verified.tmp"
    mv -f "$verified.tmp" "$verified"
    rm -rf "$fetched"
  else
    rm -rf "$fetched"
    { grep -E '^(E|Err|W):' "$fetch_log" | tail -n 20 || true; } >&2
    [ -f "$verified" ] || die "no $series source of $suite came down: check the network (or the proxy in /etc/apt/apt.conf.d) and that the mirror of the host's apt sources serves $suite; apt's output: $fetch_log"
    read -r tarball src_sha version <"$verified"
    [ -f "$cache/src/$tarball" ] || die "no $series source of $suite came down; apt's output: $fetch_log"
    log "warning: the index could not be asked; using $tarball, fetched on $(date -u -r "$verified" +%F)"
  fi
fi
[ "$(sha256sum <"$cache/src/$tarball" | cut -d' ' -f1)" = "$src_sha" ] ||
  die "$cache/src/$tarball no longer has the SHA-256 it came with ($src_sha): remove it and run again"

# ---- cached build -------------------------------------------------------------
recipe_sha=$(sed -n '/^# ---- cached build/,$p' "${BASH_SOURCE[0]}" | sha256sum | cut -c1-16)
key=$(printf '%s %s %s' "$src_sha" "$recipe_sha" "$(uname -m)" | sha256sum | cut -c1-16)
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
  printf '%s\n' "$prefix"
  exit 0
fi
# Two runs at once build it once.
exec 9>"$cache/.lock-$key"
flock 9
if [ -f "$prefix/.complete" ]; then
  printf '%s\n' "$prefix"
  exit 0
fi
work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xf "$cache/src/$tarball" -C "$work"
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'php-*' -print -quit)
[ -n "$src" ] || die "no php-* folder in $tarball"
jobs=${MRV_JOBS:-$(nproc)}
start=$SECONDS
log "building a ZTS PHP from $tarball ($series $version, $suite), cached in $prefix"
# The prefix is the cache folder itself (php-config and phpize name it);
# it is built under a temporary name and moved into place when complete.
stage=$prefix.tmp
rm -rf "$stage"
(
  cd "$src"
  [ -x configure ] || ./buildconf --force >buildconf.log 2>&1 || { tail -30 buildconf.log; exit 1; }
  ./configure --prefix="$prefix" --enable-zts --enable-embed=shared --enable-cli \
    --disable-all --disable-cgi --disable-phpdbg --without-pear --with-openssl \
    >configure.log 2>&1 || { tail -30 configure.log; exit 1; }
  make -j"$jobs" >make.log 2>&1 || { tail -40 make.log; exit 1; }
  make install INSTALL_ROOT="$stage" >install.log 2>&1 || { tail -30 install.log; exit 1; }
) >&2 || die "the ZTS PHP did not build (logs in $src, kept until this run ends)"
# make install wrote under $stage$prefix; the tree moves to $prefix.
mv "$stage$prefix" "$work/tree"
rm -rf "$stage"
cp "$src/run-tests.php" "$work/tree/run-tests.php"
printf '%s (Debian source package %s %s, %s), SHA-256 %s\n' \
  "$tarball" "$series" "$version" "$suite" "$src_sha" >"$work/tree/SOURCE"
rm -rf "$prefix"
mv "$work/tree" "$prefix"
"$prefix/bin/php" -n -r 'exit(PHP_ZTS ? 0 : 1);' || die "the PHP built in $prefix is not thread-safe"
touch "$prefix/.complete"
log "built in $((SECONDS - start)) s"
printf '%s\n' "$prefix"
