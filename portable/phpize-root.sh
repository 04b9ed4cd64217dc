#!/usr/bin/env bash
# The phpize build on the portable tarball with the PHP of each other current
# Debian release (.ci/where-it-runs.tsv: the releases of the CMake route but
# this machine's), in a fresh root of it (scripts/roots.sh) with that
# release's php-cli and php-dev. The legacy release's PHP runs in the
# legacy-host root (legacy-check.sh), this machine's PHP in check.sh.
#
# Usage: phpize-root.sh TARBALL [RELEASE...]
set -euo pipefail
# shellcheck source=portable/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
mrv_as_root "$0" "$@"
tarball=$(readlink -f "$1")
shift
releases=("$@")
[ $# -gt 0 ] || mapfile -t releases < <(mrv_other_releases)
for release in "${releases[@]}"; do
  r=$mrv_root/build/phpize-root-$release
  # Its PHP (php-cli, php-dev) and what phpize builds need, installed once
  # in the root's snapshot.
  mrv_log "Debian $release root with its PHP"
  mrv_root_new "$release" "$r" php-cli php-dev g++ make binutils openssl
  trap 'mrv_root_drop "$r"' EXIT
  mkdir -p "$r/opt/morvane"
  tar -xzf "$tarball" -C "$r/opt/morvane" --strip-components=1
  mrv_log "Debian $release root: the PHP module by phpize on the unpacked tree"
  mrv_phpize_check_in_root "$r" /opt/morvane /opt/morvane-checks/src ||
    mrv_die "the phpize build on the portable tree failed in the Debian $release root"
  mrv_root_drop "$r"
  trap - EXIT
done
