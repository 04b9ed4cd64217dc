#!/usr/bin/env bash
# The Debian packages, built and installed as an administrator would, on
# bare Debian roots (scripts/debian-root.sh: each a fresh copy of a pristine
# snapshot):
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
#   scripts/deb-check.sh [RELEASE...]     (default: 12 13)
#   scripts/deb-check.sh --packages [RELEASE...]
#                                         only the builds of step 1, kept;
#                                         prints their folders
# The builds are kept per release, for the tree they were made from, in
# build/deb-check/packages/CODENAME/ (rev1/ and rev2/ laid out as dist/deb/,
# build.log, KEY: the tree's content hash): a run for the same tree takes
# them instead of building again, and runs that need them at once
# (scripts/apt-repo.sh beside this check) wait for one build.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=XDG_CACHE_HOME,HOME "$0" "$@"
fi
only_build=0
if [ "${1:-}" = --packages ]; then only_build=1; shift; fi
releases=("${@:-12 13}")
# shellcheck disable=SC2206
releases=(${releases[*]})
work=$root/build/deb-check
roots=$work/roots
store=$work/packages
rootsh=$root/scripts/debian-root.sh
failed=0

copy_tree() { # the committed tree into DIR
  mkdir -p "$1"
  if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$root" ls-files -z | (cd "$root" && tar --null -T - -cf -) | tar -C "$1" -xf -
  else
    tar -C "$root" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$1" -xf -
  fi
}

codename_of() {
  case "$1" in
    12 | bookworm) echo bookworm ;;
    13 | trixie) echo trixie ;;
    *) echo "deb-check: unknown release $1" >&2; return 1 ;;
  esac
}

# The content of the committed files as they are in the tree (what
# copy_tree takes): names, modes and bytes.
tree_key() {
  if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$root" ls-files -z | (cd "$root" && tar --null -T - --sort=name --mtime=@0 \
      --owner=0 --group=0 --numeric-owner -cf -) | sha256sum | cut -d' ' -f1
  else
    tar -C "$root" --exclude=./build --exclude=./dist --exclude=./.git --sort=name --mtime=@0 \
      --owner=0 --group=0 --numeric-owner -cf - . | sha256sum | cut -d' ' -f1
  fi
}

# The packages of RELEASE for this tree in $store/CODENAME, built unless
# kept; one builder at a time per release.
build_release() {
  local rel=$1 codename dir r lock
  codename=$(codename_of "$rel")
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
  "$rootsh" new "$rel" "$r"
  copy_tree "$r/src"
  echo "deb-check: Debian $rel: building the packages (log: $dir/build.log)"
  rm -rf "$dir.new"
  mkdir -p "$dir.new"
  if ! "$rootsh" run "$r" 'cd /src && MRV_DEB_LINTIAN=1 ./scripts/deb.sh && mv dist/deb /rev1 &&
      MRV_DEB_AGAIN=1 MRV_DEB_REVISION=2 ./scripts/deb.sh && mv dist/deb /rev2' >"$dir.new/build.log" 2>&1; then
    tail -30 "$dir.new/build.log"
    echo "deb-check: Debian $rel: FAILED to build the packages ($dir.new/build.log)"
    "$rootsh" drop "$r"
    exec {lock}>&-
    return 1
  fi
  cp -r "$r/rev1" "$r/rev2" "$dir.new/"
  echo "$key" >"$dir.new/KEY"
  "$rootsh" drop "$r"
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
  dir=$store/$(codename_of "$rel")
  grep -E '^(W|E): ' "$dir/build.log" | sed 's/^/  lintian: /' || true
  cp -r "$dir/rev1" "$dir/rev2" "$out/"

  # ---- 2. install, use, upgrade, purge ----
  r=$roots/install-$rel
  "$rootsh" new "$rel" "$r"
  mkdir -p "$r/check"
  cp -r "$out/rev1" "$out/rev2" "$r/check/"
  cp -r "$root/examples" "$r/check/examples"
  cp "$root/scripts/deb-inside.sh" "$r/check/"
  echo "deb-check: Debian $rel: installing, using, upgrading and purging (log: $out/install.log)"
  if "$rootsh" run "$r" 'sh /check/deb-inside.sh' >"$out/install.log" 2>&1; then
    grep -E '^  (ok|FAIL) ' "$out/install.log"
  else
    grep -E '^  (ok|FAIL) ' "$out/install.log" || tail -30 "$out/install.log"
    echo "deb-check: Debian $rel: FAILED ($out/install.log)"
    "$rootsh" drop "$r"
    return 1
  fi
  "$rootsh" drop "$r"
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
  for rel in "${releases[@]}"; do echo "$store/$(codename_of "$rel")"; done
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
