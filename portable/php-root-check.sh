#!/usr/bin/env bash
# The phpize build on the portable tarball with the default PHP of another
# Debian release, in a root of it made with debootstrap and cached under the
# portable cache: "stable" gives the newest release's PHP (Debian 13: 8.4).
# Debian 11's PHP 7.4 runs in the legacy-host root (debian11-check.sh), this
# machine's PHP in check.sh.
#
# Usage: php-root-check.sh SUITE TARBALL      e.g. stable dist/morvane-*.tar.gz
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=XDG_CACHE_HOME,HOME,MRV_PORTABLE_CACHE "$0" "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
suite=$1
tarball=$(readlink -f "$2")
root_dir=$(mrv_debian_root "php-$suite" "$suite" php-cli,php-dev,g++,make,binutils,openssl)
tree=/opt/morvane
checks=/opt/morvane-checks
mounted=
cleanup() {
  if [ -n "$mounted" ]; then umount "$root_dir/proc" 2>/dev/null || true; fi
  rm -rf "${root_dir:?}$tree" "${root_dir:?}$checks"
}
trap cleanup EXIT
if ! mountpoint -q "$root_dir/proc"; then
  mount -t proc proc "$root_dir/proc" && mounted=1
fi
rm -rf "${root_dir:?}$tree"
mkdir -p "$root_dir$tree"
tar -xzf "$tarball" -C "$root_dir$tree" --strip-components=1
mrv_log "Debian $suite root: the PHP module by phpize on the unpacked tree"
mrv_phpize_check_in_root "$root_dir" "$tree" "$checks/src" ||
  mrv_die "the phpize build on the portable tree failed in the Debian $suite root"
