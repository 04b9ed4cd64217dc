#!/usr/bin/env bash
# The phpize build on the portable tarball with the PHP of the other current
# Debian release (13 on a Debian 12 machine: PHP 8.4; 12 on a Debian 13
# machine: PHP 8.2), in a fresh root of it (scripts/debian-root.sh) with that
# release's php-cli and php-dev. Debian 11's PHP 7.4 runs in the legacy-host
# root (debian11-check.sh), this machine's PHP in check.sh.
#
# Usage: php-root-check.sh TARBALL [RELEASE]
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=XDG_CACHE_HOME,HOME,MRV_PORTABLE_CACHE "$0" "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
tarball=$(readlink -f "$1")
release=${2:-}
if [ -z "$release" ]; then
  # shellcheck disable=SC1091
  . /etc/os-release
  if [ "${VERSION_ID:-}" = 13 ]; then release=12; else release=13; fi
fi
rootsh=$mrv_root/scripts/debian-root.sh
r=$mrv_root/build/php-root-$release
"$rootsh" new "$release" "$r"
trap '"$rootsh" drop "$r"' EXIT
mrv_log "Debian $release root: its PHP (php-cli, php-dev)"
"$rootsh" run "$r" "apt-get update -qq && apt-get install -y -qq --no-install-recommends \
  php-cli php-dev g++ make binutils openssl >/dev/null" ||
  mrv_die "installing PHP in the Debian $release root failed"
mkdir -p "$r/opt/morvane"
tar -xzf "$tarball" -C "$r/opt/morvane" --strip-components=1
mrv_log "Debian $release root: the PHP module by phpize on the unpacked tree"
mrv_phpize_check_in_root "$r" /opt/morvane /opt/morvane-checks/src ||
  mrv_die "the phpize build on the portable tree failed in the Debian $release root"
