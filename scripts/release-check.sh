#!/usr/bin/env bash
# The other current Debian releases (.ci/where-it-runs.tsv: the releases of
# the CMake route but this machine's), each in a bare root of it
# (scripts/roots.sh):
#   1. upgrade: this machine's build (build/default) run as it is inside a
#      root of the release the data file's libcrypto-upgrade row names, against
#      that root's libcrypto, as after an upgrade that keeps built binaries:
#      the library's whole GoogleTest binary, among them the error-queue
#      capture and PKCS#1 decryption (a bad block is -10, with the same rv).
#      Only where the host is an older release.
#   2. the release's own leg: a copy of the tree (scripts/roots.sh,
#      mrv_copy_tree) built there from nothing (install-deps.sh, the default
#      preset), CTest, the .phpt suite on that release's PHP, and
#      install-check.sh.
#   scripts/release-check.sh [upgrade|leg]...     (default: both)
# shellcheck source=scripts/roots.sh
. "$(dirname "$0")/roots.sh"
mrv_as_root "$0" "$@"
host=$(mrv_host_release)
mapfile -t others < <(mrv_other_releases)
target=$(mrv_matrix release route=libcrypto-upgrade | sed -n 1p)
work=$root/build/release-check
mkdir -p "$work"
status=0
ran=0

upgrade() {
  local r=$work/root-upgrade build tests
  build=$(mrv_dir default)
  tests=$build/api/morvane_tests
  [ -x "$tests" ] || { echo "release-check: $tests is missing: run scripts/build.sh first"; return 1; }
  mrv_root_new "$target" "$r"
  # The tree at the same path, read-only, so the build's own run paths and
  # fixture paths hold.
  mrv_root_bind "$r" "$root" ro
  local rc=0
  mrv_root_run "$r" "apt-get update -qq && apt-get install -y -qq --no-install-recommends \
      openssl >/dev/null && openssl version &&
    '$tests'" || rc=$?
  mrv_root_drop "$r"
  return $rc
}

leg() {
  local rel=$1 r=$work/root-$1
  mrv_root_new "$rel" "$r"
  mrv_copy_tree "$r/src"
  local rc=0
  mrv_root_run "$r" "cd /src && . /etc/os-release && echo \"Debian \$VERSION_ID\" &&
    ./scripts/install-deps.sh build && ./scripts/build.sh &&
    php --version | head -1 && openssl version &&
    ctest --preset default -j$cores --output-on-failure &&
    ./scripts/phpt.sh && ./scripts/install-check.sh" || rc=$?
  # What failed stays readable after the root is gone.
  rm -rf "$work/logs-$rel"
  cp -r "$r/src/build/logs" "$work/logs-$rel" 2>/dev/null || true
  mrv_root_drop "$r"
  return $rc
}

for what in "${@:-upgrade leg}"; do
  for w in $what; do
    case "$w" in
      upgrade)
        if [ -n "$target" ] && [ "${host:-0}" -lt "$target" ]; then
          echo "== release-check: this build against Debian $target's libcrypto"
          ran=1
          upgrade || { echo "release-check: FAILED: the upgrade case"; status=1; }
        else
          echo "release-check: the upgrade case needs a host older than Debian ${target:-?}: skipped"
        fi
        ;;
      leg)
        for rel in "${others[@]}"; do
          echo "== release-check: Debian $rel from a clean copy"
          ran=1
          leg "$rel" || { echo "release-check: FAILED: the Debian $rel leg"; status=1; }
        done
        [ "$ran" = 1 ] || echo "release-check: no other current release than this machine's ($host): the host's own steps prove it"
        ;;
      *) echo "release-check: unknown part $w (upgrade, leg)"; exit 2 ;;
    esac
  done
done
# Nothing asked for could run here (the upgrade case alone, on the release it
# upgrades to):
# skipped, the line above says why.
[ "$ran" = 1 ] || exit 77
exit $status
