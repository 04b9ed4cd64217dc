#!/usr/bin/env bash
# Fresh Debian roots for the checks that must run on a bare system: a
# minbase debootstrap of a release, made once and kept as a pristine
# snapshot (a tarball) under the cache; every use unpacks a new copy, so no
# check sees what an earlier one installed.
#
#   debian-root.sh new RELEASE DIR     unpack a pristine root of RELEASE
#                                      (bullseye, bookworm, trixie, or 11, 12,
#                                      13) into DIR, ready for chroot: /proc
#                                      mounted, the host's resolv.conf and
#                                      added certificate authorities, apt's
#                                      downloads kept in the cache
#   debian-root.sh run DIR CMD...      run CMD inside DIR as root (sh -c when
#                                      CMD is one word with spaces)
#   debian-root.sh drop DIR            unmount and remove DIR
#
# The cache is ${XDG_CACHE_HOME:-$HOME/.cache}/morvane/roots. The mirror is
# the one the machine's own apt sources name (deb.debian.org otherwise); the
# release's security suite comes from the same host.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=XDG_CACHE_HOME,HOME "$0" "$@"
fi
cache=${XDG_CACHE_HOME:-$HOME/.cache}/morvane/roots
mkdir -p "$cache"

say() { printf '[debian-root] %s\n' "$*" >&2; }
die() { printf '[debian-root] error: %s\n' "$*" >&2; exit 1; }

codename() {
  case "$1" in
    11 | bullseye) echo bullseye ;;
    12 | bookworm) echo bookworm ;;
    13 | trixie) echo trixie ;;
    *) die "unknown release $1 (11, 12, 13 or their code names)" ;;
  esac
}

mirror() {
  local m
  m=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    sed -n -e 's/^URIs:[[:space:]]*//p' \
      -e 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p' |
    tr ' ' '\n' | grep -E '/debian/?$' | sed 's:/$::' | sed -n 1p || true)
  echo "${m:-http://deb.debian.org/debian}"
}

# The pristine snapshot of a release, made when missing.
snapshot() {
  local release=$1 tarball=$cache/$1-minbase.tar
  # One maker at a time; the others then find it made.
  exec {lock}>"$cache/$release.lock"
  flock "$lock"
  if [ ! -f "$tarball" ]; then
    command -v debootstrap >/dev/null ||
      "$(dirname "$0")/install-deps.sh" debootstrap >&2 ||
      die "could not install debootstrap"
    local m tmp
    m=$(mirror)
    tmp=$(mktemp -d "$cache/$release.XXXXXX")
    say "making a bare $release root from $m (once; kept in $tarball)"
    if ! debootstrap --variant=minbase "$release" "$tmp/root" "$m" >"$cache/$release.log" 2>&1; then
      tail -20 "$cache/$release.log" >&2
      rm -rf "$tmp"
      die "debootstrap of $release from $m failed: check the network and that mirror ($cache/$release.log)"
    fi
    # The release's security updates, as a real installation has them.
    printf 'deb %s %s main\n' "$m" "$release" >"$tmp/root/etc/apt/sources.list"
    printf 'deb %s %s-security main\n' "${m%/debian}/debian-security" "$release" \
      >>"$tmp/root/etc/apt/sources.list"
    printf 'deb %s %s-updates main\n' "$m" "$release" >>"$tmp/root/etc/apt/sources.list"
    rm -rf "$tmp/root/var/cache/apt/archives"/*.deb "$tmp/root/var/lib/apt/lists"/*
    tar -C "$tmp/root" -cf "$tarball.tmp" .
    mv "$tarball.tmp" "$tarball"
    rm -rf "$tmp"
  fi
  exec {lock}>&-
  echo "$tarball"
}

mounted() { mountpoint -q "$1"; }

cmd_new() {
  local release dir tarball
  release=$(codename "$1")
  dir=$2
  tarball=$(snapshot "$release")
  [ ! -e "$dir" ] || cmd_drop "$dir"
  mkdir -p "$dir"
  tar -C "$dir" -xf "$tarball"
  cp -L /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
  # The certificate authorities added on this machine (a proxy's, say), for
  # the root to reach over TLS what the machine reaches: taken in when the
  # root installs ca-certificates.
  if [ -d /usr/local/share/ca-certificates ]; then
    mkdir -p "$dir/usr/local/share/ca-certificates"
    cp -rL /usr/local/share/ca-certificates/. "$dir/usr/local/share/ca-certificates/" 2>/dev/null || true
  fi
  # Packages installed here start no services (php-fpm's own restart
  # included): they would outlive the root.
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod 0755 "$dir/usr/sbin/policy-rc.d"
  mount -t proc proc "$dir/proc"
  # Terminals, for the tools that open one (lintian, apt's progress).
  mkdir -p "$dir/dev/pts"
  mount --bind /dev/pts "$dir/dev/pts"
  # apt's downloads survive the root, so a second run fetches nothing; one
  # folder per root's name, as roots in use at once cannot share apt's lock.
  local keep=$cache/apt-$release-$(basename "$dir")
  mkdir -p "$keep"
  mount --bind "$keep" "$dir/var/cache/apt/archives"
  echo "$release" >"$dir/.morvane-root"
}

cmd_run() {
  local dir=$1
  shift
  [ -f "$dir/.morvane-root" ] || die "$dir is not a root made by debian-root.sh"
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive TERM=dumb \
    chroot "$dir" /bin/sh -c "$*"
}

cmd_drop() {
  local dir=$1 m
  [ -e "$dir" ] || return 0
  for m in var/cache/apt/archives dev/pts proc; do
    if mounted "$dir/$m"; then umount "$dir/$m" || umount -l "$dir/$m"; fi
  done
  # Never descend into a mount that is still there.
  if grep -q " $(readlink -f "$dir")/" /proc/mounts; then
    die "$dir still has mounts; not removing it"
  fi
  rm -rf --one-file-system "$dir"
}

case "${1:-}" in
  new) shift; [ $# -eq 2 ] || die "usage: debian-root.sh new RELEASE DIR"; cmd_new "$@" ;;
  run) shift; [ $# -ge 2 ] || die "usage: debian-root.sh run DIR CMD..."; cmd_run "$@" ;;
  drop) shift; [ $# -eq 1 ] || die "usage: debian-root.sh drop DIR"; cmd_drop "$@" ;;
  *) die "usage: debian-root.sh new RELEASE DIR | run DIR CMD... | drop DIR" ;;
esac
