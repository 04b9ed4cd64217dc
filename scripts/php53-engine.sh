#!/usr/bin/env bash
# The real PHP 5.3.29 engine (CLI), for the checks that load the PHP 5.3
# module into it. It is built from a source archive kept beside the
# repository, never inside it:
#   ${MRV_PHP53_ARCHIVE:-<repository>/../shared/php53/php-5.3.29-min.tar.xz}
# and cached by the archive's SHA-256 under
#   ${XDG_CACHE_HOME:-$HOME/.cache}/morvane/php53/<sha256>/<system>
# (bin/php, and the archive's run-tests.php beside it). Nothing of the
# engine enters the module, which is built from the project's own
# declarations.
#
# Usage:
#   php53-engine.sh archive      print the archive's path, or why there is none
#                                (on stderr, exit status 3)
#   php53-engine.sh build        build (or find) the engine for this machine,
#                                print its prefix
#   php53-engine.sh build ROOT   the same with the compiler of the system in
#                                the folder ROOT (a root of scripts/roots.sh,
#                                run as root); the prefix printed is the path
#                                inside ROOT. The build is kept in the cache
#                                too (<sha256>/root-<system>) and copied into
#                                the next fresh root of that system.
# MRV_JOBS: parallel compile jobs (default: every core).
# shellcheck source=scripts/roots.sh
. "$(dirname "$0")/roots.sh"
mrv_log_tag=php53
repo=$root
cache=$mrv_cache_home/php53
archive=${MRV_PHP53_ARCHIVE:-$repo/../shared/php53/php-5.3.29-min.tar.xz}
if [ ! -f "$archive" ]; then
  mrv_log "no PHP 5.3.29 source at $(readlink -m "$archive"): the checks in the real PHP 5.3 engine do not run (MRV_PHP53_ARCHIVE names another place)"
  exit 3
fi
archive=$(readlink -f "$archive")
[ "${1:-}" = archive ] && { printf '%s\n' "$archive"; exit 0; }
[ "${1:-}" = build ] || mrv_die "usage: php53-engine.sh archive | build [ROOT]"
sysroot=${2:-}
[ -z "$sysroot" ] || sysroot=$(readlink -f "$sysroot")

sha=$(sha256sum "$archive" | cut -d' ' -f1)
# One build per archive and system (the compiler and C library it ran on).
os_field() { sed -n "s/^$1=\"\\?\\([^\"]*\\)\"\\?\$/\\1/p" "$sysroot/etc/os-release"; }
system=$(os_field ID)$(os_field VERSION_ID)-$(uname -m)
if [ -n "$sysroot" ]; then
  # Built at this path inside the root; kept beside the host's builds.
  prefix=/opt/php53/$sha
  dest=$sysroot$prefix
  keep=$cache/$sha/root-$system
else
  prefix=$cache/$sha/$system
  dest=$prefix
  keep=
fi
if [ -x "$dest/bin/php" ] && [ -f "$dest/.complete" ]; then
  printf '%s\n' "$prefix"
  exit 0
fi
# One build at a time per archive and system; the others then find it.
mkdir -p "$cache/$sha"
exec {lock}>"$cache/$sha/$system.lock"
flock "$lock"
if [ -n "$keep" ] && [ -f "$keep/.complete" ]; then
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  cp -a "$keep" "$dest"
  printf '%s\n' "$prefix"
  exit 0
fi
if [ -x "$dest/bin/php" ] && [ -f "$dest/.complete" ]; then
  printf '%s\n' "$prefix"
  exit 0
fi

mkdir -p "$(dirname "$dest")"
work=$(mktemp -d "$(dirname "$dest")/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xJf "$archive" -C "$work"
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'php-*' -print -quit)
[ -n "$src" ] || mrv_die "no php-* folder in $archive"
# The build, as the archive's README gives it, but with CFLAGS in the
# environment: this 2014 configure takes a VAR=value argument for the host
# type and drops it. -fcommon for gcc 10 and later (the sources define
# globals in headers); C89 with GNU extensions, the sources' own dialect,
# and pointer type mismatches kept warnings, for gcc 14 and later, which
# refuse implicit int (configure's own test programs), implicit
# declarations and mismatched pointer arguments by default.
# (expanded by the shell that runs it, inside or outside a root)
# shellcheck disable=SC2016
script='set -e
cd "$1"
CFLAGS="-O2 -fcommon -std=gnu89 -Wno-error=incompatible-pointer-types" \
  ./configure --prefix="$2" --disable-all --enable-cli --disable-cgi --without-pear \
  --disable-libxml >configure.log 2>&1 ||
  { tail -30 configure.log; exit 1; }
make -j"$3" >make.log 2>&1 || { tail -30 make.log; exit 1; }
make install >install.log 2>&1 || { tail -30 install.log; exit 1; }
cp run-tests.php "$2/run-tests.php"
"$2/bin/php" -n -v | grep -q "^PHP 5\.3\." || { echo "the engine built does not run"; exit 1; }
touch "$2/.complete"'
jobs=${MRV_JOBS:-$(nproc)}
start=$SECONDS
if [ -n "$sysroot" ]; then
  for c in gcc make; do
    [ -x "$sysroot/usr/bin/$c" ] || mrv_die "the system in $sysroot has no $c"
  done
  mrv_log "building PHP 5.3.29 ($sha) inside $sysroot ($system)"
  inner=${work#"$sysroot"}/${src##*/}
  rm -rf "$dest"
  chroot "$sysroot" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/root LC_ALL=C \
    /bin/sh -c "$script" sh "$inner" "$prefix" "$jobs" >&2 || mrv_die "the engine did not build in $sysroot"
  # Kept for the next fresh root of this system.
  rm -rf "$keep.tmp"
  cp -a "$dest" "$keep.tmp"
  rm -rf "$keep"
  mv "$keep.tmp" "$keep"
else
  for c in gcc make; do
    command -v "$c" >/dev/null || "$repo/scripts/install-deps.sh" build
  done
  mrv_log "building PHP 5.3.29 ($sha) for $system, cached in $dest"
  rm -rf "$dest"
  /bin/sh -c "$script" sh "$src" "$prefix" "$jobs" >&2 || mrv_die "the engine did not build"
fi
mrv_log "built in $((SECONDS - start)) s"
printf '%s\n' "$prefix"
