#!/usr/bin/env bash
# The other current Debian release, in a bare root of it
# (scripts/debian-root.sh): Debian 13 on a Debian 12 host, 12 on a 13 host.
#   1. upgrade: this machine's build (build/default) run as it is inside a
#      Debian 13 root, against that root's libcrypto (OpenSSL 3.5), as after
#      an upgrade from 12 to 13 that keeps built binaries: the library's
#      whole GoogleTest binary, among them the error-queue capture and
#      PKCS#1 decryption (a bad block is -10, with the same rv). Only where
#      the host is not Debian 13 itself.
#   2. the release's own leg: a clean copy of the tree built there from
#      nothing (install-deps.sh, the default preset), CTest, the .phpt suite
#      on that release's PHP, and install-check.sh.
#   scripts/release-check.sh [upgrade|leg]...     (default: both)
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=XDG_CACHE_HOME,HOME,MRV_JOBS "$0" "$@"
fi
. /etc/os-release
case "${VERSION_ID:-}" in
  13) other=12 ;;
  *) other=13 ;;
esac
rootsh=$root/scripts/debian-root.sh
work=$root/build/release-check
mkdir -p "$work"
status=0
ran=0

upgrade() {
  local r=$work/root-upgrade build tests
  build=$(mrv_dir default)
  tests=$build/api/morvane_tests
  [ -x "$tests" ] || { echo "release-check: $tests is missing: run scripts/build.sh first"; return 1; }
  "$rootsh" new 13 "$r"
  # The tree at the same path, read-only, so the build's own run paths and
  # fixture paths hold.
  mkdir -p "$r$root"
  mount --bind -o ro "$root" "$r$root"
  local rc=0
  "$rootsh" run "$r" "apt-get update -qq && apt-get install -y -qq --no-install-recommends \
      openssl >/dev/null && openssl version &&
    '$tests'" || rc=$?
  umount "$r$root"
  "$rootsh" drop "$r"
  return $rc
}

leg() {
  local r=$work/root-$other
  "$rootsh" new "$other" "$r"
  mkdir -p "$r/src"
  if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$root" ls-files -z | (cd "$root" && tar --null -T - -cf -) | tar -C "$r/src" -xf -
  else
    tar -C "$root" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$r/src" -xf -
  fi
  local rc=0
  "$rootsh" run "$r" "cd /src && . /etc/os-release && echo \"Debian \$VERSION_ID\" &&
    ./scripts/install-deps.sh build && ./scripts/build.sh &&
    php --version | head -1 && openssl version &&
    ctest --preset default -j$cores --output-on-failure &&
    ./scripts/phpt.sh && ./scripts/install-check.sh" || rc=$?
  # What failed stays readable after the root is gone.
  cp -r "$r/src/build/logs" "$work/logs-$other" 2>/dev/null || true
  "$rootsh" drop "$r"
  return $rc
}

for what in "${@:-upgrade leg}"; do
  for w in $what; do
    case "$w" in
      upgrade)
        if [ "$other" = 13 ]; then
          echo "== release-check: this build against Debian 13's libcrypto"
          ran=1
          upgrade || { echo "release-check: FAILED: the upgrade case"; status=1; }
        else
          echo "release-check: the upgrade case needs a host older than Debian 13: skipped"
        fi
        ;;
      leg)
        echo "== release-check: Debian $other from a clean copy"
        ran=1
        leg || { echo "release-check: FAILED: the Debian $other leg"; status=1; }
        ;;
      *) echo "release-check: unknown part $w (upgrade, leg)"; exit 2 ;;
    esac
  done
done
# Nothing asked for could run here (the upgrade case alone, on Debian 13):
# skipped, the line above says why.
[ "$ran" = 1 ] || exit 77
exit $status
