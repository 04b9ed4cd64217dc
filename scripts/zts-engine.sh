#!/usr/bin/env bash
# A thread-safe (ZTS) PHP for the threaded checks: the upstream tree of the
# host release's own php8.x source package (the series of the PHP installed
# here), fetched with apt-get source through the private apt configuration
# of scripts/roots.sh (mrv_apt_source: each file checked against the suite's
# signed index; the host's apt setup is not touched), and built minimal:
#   --enable-zts --enable-embed=shared --enable-cli --disable-all
#   --with-openssl (the extension the .phpt suite compares against)
# Debian's own rules build every SAPI and extension; this build takes a
# fraction of that and runs none of PHP's own tests. It is compiled -O1
# without debugging information: half the time of PHP's default -g -O2,
# and every object is compiled twice (for libphp.so and for the CLI). The newest upload the
# mirror serves is taken (the exact upload installed may be gone from it).
# The engine is cached by the tarball's SHA-256 and this recipe under
#   ${XDG_CACHE_HOME:-$HOME/.cache}/morvane/zts/<key>
# (bin/php, bin/phpize, bin/php-config, lib/libphp.so, include/php,
# run-tests.php, SOURCE: which upload it is), written atomically.
#
# Usage: zts-engine.sh      build (or find) the engine, print its prefix
# MRV_JOBS: parallel compile jobs (default: every core).
# shellcheck source=scripts/roots.sh
. "$(dirname "$0")/roots.sh"
mrv_as_root "$0" "$@"
mrv_log_tag=zts
cache=$mrv_cache_home/zts
mkdir -p "$cache"
mrv_need zts

# The series of the release's PHP (the source package's name) and the
# release's suite.
command -v php >/dev/null || mrv_need build
series=php$(php -n -r 'echo PHP_MAJOR_VERSION, ".", PHP_MINOR_VERSION;')
suite=$(mrv_codename "$(mrv_host_release)")

# ---- sources ----------------------------------------------------------------
# The newest upload the mirror serves, each file checked against the signed
# index (the record: its Debian version, then "SHA256 FILE" per file).
# A mirror that serves none of the uploads its index lists is no fault of
# the tree's: exit 77 (skipped), with the reason.
record=$(mrv_apt_source "$suite" "$series" "$cache/src") || {
  echo "zts: the mirror serves no $series source of $suite: no thread-safe PHP can be built here" >&2
  exit 77
}
version=$(sed -n 1p "$record")
read -r src_sha tarball < <(awk '$2 ~ /\.orig\.tar\./ { print $1, $2; exit }' "$record")
[ -n "${tarball:-}" ] || mrv_die "the $series source of $suite ($record) has no .orig tarball"
tarball_path=$(dirname "$record")/$tarball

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
tar -xf "$tarball_path" -C "$work"
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'php-*' -print -quit)
[ -n "$src" ] || mrv_die "no php-* folder in $tarball"
jobs=${MRV_JOBS:-$(nproc)}
start=$SECONDS
mrv_log "building a ZTS PHP from $tarball ($series $version, $suite), cached in $prefix"
# The prefix is the cache folder itself (php-config and phpize name it);
# it is built under a temporary name and moved into place when complete.
stage=$prefix.tmp
rm -rf "$stage"
(
  cd "$src"
  [ -x configure ] || ./buildconf --force >buildconf.log 2>&1 || { tail -30 buildconf.log; exit 1; }
  CFLAGS=-O1 ./configure --prefix="$prefix" --enable-zts --enable-embed=shared --enable-cli \
    --disable-all --disable-cgi --disable-phpdbg --without-pear --with-openssl \
    >configure.log 2>&1 || { tail -30 configure.log; exit 1; }
  make -j"$jobs" >make.log 2>&1 || { tail -40 make.log; exit 1; }
  make install INSTALL_ROOT="$stage" >install.log 2>&1 || { tail -30 install.log; exit 1; }
) >&2 || mrv_die "the ZTS PHP did not build (the end of its log is above)"
# make install wrote under $stage$prefix; the tree moves to $prefix.
mv "$stage$prefix" "$work/tree"
rm -rf "$stage"
cp "$src/run-tests.php" "$work/tree/run-tests.php"
printf '%s (Debian source package %s %s, %s), SHA-256 %s\n' \
  "$tarball" "$series" "$version" "$suite" "$src_sha" >"$work/tree/SOURCE"
rm -rf "$prefix"
mv "$work/tree" "$prefix"
"$prefix/bin/php" -n -r 'exit(PHP_ZTS ? 0 : 1);' || mrv_die "the PHP built in $prefix is not thread-safe"
touch "$prefix/.complete"
mrv_log "built in $((SECONDS - start)) s"
printf '%s\n' "$prefix"
