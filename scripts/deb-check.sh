#!/usr/bin/env bash
# The Debian packages, built and installed as an administrator would, on
# bare Debian roots (scripts/roots.sh: each a fresh copy of a pristine
# snapshot), one pair per release of the data file's packages route:
#   1. in one root: scripts/deb.sh from a clean copy of the tree, with
#      lintian (no errors), then packaged again from that build with a
#      higher Debian revision;
#   2. in a second root with php-fpm installed: apt-get install of the
#      packages, the module in `php -m` and in php-fpm without any -d, the
#      quickstart through the system's own ini, the key tool and its manual,
#      a C program built with pkg-config and with find_package(morvane),
#      the upgrade to the rebuilt packages (the module stays enabled),
#      and apt-get purge (no file left, no conf.d link left).
#   scripts/deb-check.sh [RELEASE...]     (default: those of the data file)
# shellcheck source=scripts/roots.sh
. "$(dirname "$0")/roots.sh"
mrv_as_root "$0" "$@"
releases=("$@")
[ $# -gt 0 ] || mapfile -t releases < <(mrv_matrix release route=packages)
work=$root/build/deb-check
roots=$work/roots
failed=0

check_release() {
  local rel=$1 out=$work/$1 r
  rm -rf "$out"
  mkdir -p "$out"
  # ---- 1. build ----
  r=$roots/build-$rel
  mrv_root_new "$rel" "$r"
  mrv_copy_tree "$r/src"
  echo "deb-check: Debian $rel: building the packages (log: $out/build.log)"
  if ! mrv_root_run "$r" 'cd /src && MRV_DEB_LINTIAN=1 ./scripts/deb.sh && mv dist/deb /rev1 &&
      MRV_DEB_AGAIN=1 MRV_DEB_REVISION=2 ./scripts/deb.sh && mv dist/deb /rev2' >"$out/build.log" 2>&1; then
    tail -30 "$out/build.log"
    echo "deb-check: Debian $rel: FAILED to build the packages ($out/build.log)"
    mrv_root_drop "$r"
    return 1
  fi
  grep -E '^(W|E): ' "$out/build.log" | sed 's/^/  lintian: /' || true
  cp -r "$r/rev1" "$r/rev2" "$out/"
  mrv_root_drop "$r"

  # ---- 2. install, use, upgrade, purge ----
  r=$roots/install-$rel
  mrv_root_new "$rel" "$r"
  mkdir -p "$r/check"
  cp -r "$out/rev1" "$out/rev2" "$r/check/"
  cp -r "$root/examples" "$r/check/examples"
  cp "$root/scripts/deb-inside.sh" "$root/docs/php.md" "$r/check/"
  echo "deb-check: Debian $rel: installing, using, upgrading and purging (log: $out/install.log)"
  if mrv_root_run "$r" 'sh /check/deb-inside.sh' >"$out/install.log" 2>&1; then
    grep -E '^  (ok|FAIL) ' "$out/install.log"
  else
    grep -E '^  (ok|FAIL) ' "$out/install.log" || tail -30 "$out/install.log"
    echo "deb-check: Debian $rel: FAILED ($out/install.log)"
    mrv_root_drop "$r"
    return 1
  fi
  mrv_root_drop "$r"
  echo "deb-check: Debian $rel: ok"
}

mkdir -p "$roots"
# The releases side by side: most of the time goes to apt and dpkg.
pids=()
for rel in "${releases[@]}"; do
  check_release "$rel" >"$work/$rel.out" 2>&1 &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=$((failed + 1))
  cat "$work/${releases[$i]}.out"
done
[ "$failed" -eq 0 ] || { echo "deb-check: $failed release(s) failed"; exit 1; }
echo "deb-check: packages build, install, upgrade and purge on Debian ${releases[*]}"
