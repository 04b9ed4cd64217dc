#!/usr/bin/env bash
# The Debian packages, built and installed as an administrator would, on
# bare Debian roots (scripts/roots.sh: each a fresh copy of a pristine
# snapshot), one pair per release:
#   1. in one root: scripts/deb.sh from a clean copy of the tree, with
#      lintian (no errors), then packaged again from that build with a
#      higher Debian revision;
#   2. in a second root with php-fpm installed: apt-get install of the
#      runtime packages alone (no -dev, no debug symbols), the module in
#      `php -m` and in php-fpm without any -d, the quickstart through the
#      system's own ini, the key tool and its manual, then the -dev package
#      and a C program built with pkg-config and with find_package(morvane),
#      the upgrade to the rebuilt packages (the module stays enabled), and
#      apt-get purge (no file, no conf.d link, no state of the module's
#      scripts left).
#   scripts/deb-check.sh [RELEASE...]     (default: those of the packages
#                                         rows of .ci/where-it-runs.tsv)
#   scripts/deb-check.sh --packages [RELEASE...]
#                                         only the builds of step 1, kept;
#                                         prints their folders
# The builds are kept per release, for the tree they were made from, in
# build/deb-check/packages/CODENAME/ (rev1/ and rev2/ laid out as dist/deb/,
# build.log, KEY: the tree's content hash): a run for the same tree takes
# them instead of building again, and runs that need them at once
# (scripts/apt-repo.sh beside this check) wait for one build.
# shellcheck source=scripts/roots.sh
. "$(dirname "$0")/roots.sh"
mrv_as_root "$0" "$@"
only_build=0
if [ "${1:-}" = --packages ]; then only_build=1; shift; fi
releases=("$@")
[ $# -gt 0 ] || mapfile -t releases < <(mrv_matrix release route=packages)
work=$root/build/deb-check
roots=$work/roots
store=$work/packages
failed=0

# The tree a build takes (mrv_copy_tree): names, modes and bytes.
tree_key() {
  local t
  t=$(mktemp -d)
  mrv_copy_tree "$t"
  tar -C "$t" --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf - . |
    sha256sum | cut -d' ' -f1
  rm -rf "$t"
}

# The packages of RELEASE for this tree in $store/CODENAME, built unless
# kept; one builder at a time per release.
build_release() {
  local rel=$1 codename dir r lock
  codename=$(mrv_codename "$rel")
  dir=$store/$codename
  mkdir -p "$store"
  exec {lock}>"$store/$codename.lock"
  flock "$lock"
  if [ -f "$dir/KEY" ] && [ "$(cat "$dir/KEY")" = "$key" ]; then
    echo "deb-check: Debian $rel: the packages of this tree are built (log: $dir/build.log)"
    exec {lock}>&-
    return 0
  fi
  r=$roots/build-$rel
  mrv_root_new "$rel" "$r"
  mrv_copy_tree "$r/src"
  echo "deb-check: Debian $rel: building the packages (log: $dir/build.log)"
  rm -rf "$dir.new"
  mkdir -p "$dir.new"
  if ! mrv_root_run "$r" 'cd /src && MRV_DEB_LINTIAN=1 ./scripts/deb.sh && mv dist/deb /rev1 &&
      MRV_DEB_AGAIN=1 MRV_DEB_REVISION=2 ./scripts/deb.sh && mv dist/deb /rev2' >"$dir.new/build.log" 2>&1; then
    tail -30 "$dir.new/build.log"
    echo "deb-check: Debian $rel: FAILED to build the packages ($dir.new/build.log)"
    mrv_root_drop "$r"
    exec {lock}>&-
    return 1
  fi
  cp -r "$r/rev1" "$r/rev2" "$dir.new/"
  echo "$key" >"$dir.new/KEY"
  mrv_root_drop "$r"
  rm -rf "$dir"
  mv "$dir.new" "$dir"
  exec {lock}>&-
}

check_release() {
  local rel=$1 out=$work/$1 r dir
  rm -rf "$out"
  mkdir -p "$out"
  # ---- 1. build ----
  build_release "$rel" || return 1
  dir=$store/$(mrv_codename "$rel")
  grep -E '^(W|E): ' "$dir/build.log" | sed 's/^/  lintian: /' || true
  cp -r "$dir/rev1" "$dir/rev2" "$out/"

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
key=$(tree_key)
if [ "$only_build" = 1 ]; then
  pids=()
  for rel in "${releases[@]}"; do
    build_release "$rel" >&2 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done
  [ "$failed" -eq 0 ] || { echo "deb-check: $failed release(s) failed to build" >&2; exit 1; }
  for rel in "${releases[@]}"; do echo "$store/$(mrv_codename "$rel")"; done
  exit 0
fi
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
