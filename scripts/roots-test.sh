#!/usr/bin/env bash
# The parts of scripts/roots.sh that need neither root nor the network, each
# against a table of cases: the tree copy's one rule (in a git checkout and
# without git), the release names of the data file, the private apt
# configuration's sources and options, and a sysroot unpacked from .debs
# made here. Prints "ok NAME" or "FAILED NAME" per case; exits 1 when one
# failed.
# shellcheck source=scripts/roots.sh
. "$(dirname "$0")/roots.sh"
command -v git >/dev/null || mrv_need portable
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CACHE_HOME=$tmp/cache
mrv_cache_home=$XDG_CACHE_HOME/morvane
failed=0
check() {  # check NAME COMMAND...: the command's status is the result
  local name=$1
  shift
  if "$@" >"$tmp/out" 2>&1; then
    echo "ok      $name"
  else
    echo "FAILED  $name"
    sed 's/^/    /' "$tmp/out"
    failed=$((failed + 1))
  fi
}
has() { [ -e "$1" ] || [ -L "$1" ]; }
lacks() { ! has "$1"; }

# ---- the tree copy --------------------------------------------------------------
repo=$tmp/repo
mkdir -p "$repo/src" "$repo/build/default" "$repo/dist"
(
  cd "$repo"
  git init -q .
  printf 'build/\ndist/\n*.log\n' >.gitignore
  echo tracked >src/tracked.c
  echo gone >src/deleted.c
  ln -s tracked.c src/link.c
  git add . && git -c user.name=t -c user.email=t@t commit -qm t
  rm src/deleted.c                 # deleted in the worktree, still tracked
  echo new >src/new.c              # new, not ignored
  echo noise >src/run.log          # ignored
  echo out >build/default/out.o    # build output
  echo tar >dist/x.tar.gz
)
copied=$tmp/copied
root=$repo mrv_copy_tree "$copied"
copy_cases=(
  "a tracked file:has src/tracked.c"
  "a new file git does not ignore:has src/new.c"
  "a symbolic link, as a link:test -L $copied/src/link.c"
  "no ignored file:lacks src/run.log"
  "no build output:lacks build"
  "no dist/:lacks dist"
  "no .git:lacks .git"
  # Regression: a tracked file deleted in the worktree made the old copier
  # fall back to copying the whole tree, ignored files included.
  "Regression.DeletedTrackedFileLeftOut:lacks src/deleted.c"
)
for c in "${copy_cases[@]}"; do
  read -r -a cmd <<<"${c#*:}"
  case "${cmd[0]}" in has | lacks) cmd[1]=$copied/${cmd[1]} ;; esac
  check "copy (git): ${c%%:*}" "${cmd[@]}"
done
# Without git's history (an unpacked tree): everything but build/, dist/, .git.
plain=$tmp/plain
cp -a "$repo" "$plain"
rm -rf "$plain/.git"
root=$plain mrv_copy_tree "$tmp/copied-plain"
check "copy (no git): the files" has "$tmp/copied-plain/src/new.c"
check "copy (no git): no build output" lacks "$tmp/copied-plain/build"
check "copy (no git): no dist/" lacks "$tmp/copied-plain/dist"

# ---- releases -------------------------------------------------------------------
releases_agree() {
  local r c
  for r in $(mrv_matrix release); do
    c=$(mrv_codename "$r")
    if [ -z "$c" ] || [ "$(mrv_release "$c")" != "$r" ] || [ "$(mrv_codename "$c")" != "$c" ]; then
      echo "release $r, code name $c"
      return 1
    fi
  done
}
check "every release of the table by number and by code name" releases_agree
refuses_unknown() { ! (mrv_codename no-such-release); }
check "an unknown release is refused" refuses_unknown
others_not_host() {
  local o
  o=$(mrv_other_releases)
  [ -n "$o" ] && ! grep -qx -- "$(mrv_host_release)" <<<"$o"
}
check "the other releases leave this machine's out" others_not_host
check "the legacy release is the oldest of the tarball's rows" \
  test "$(mrv_legacy_release)" = "$(mrv_matrix release route=tarball | sort -n | sed -n 1p)"

# ---- the private apt configuration ---------------------------------------------
apt_sources() {  # apt_sources ARCH LINE_PATTERN...: each pattern in sources.list
  local arch=$1 suite p
  shift
  suite=$(mrv_codename "$(mrv_host_release)")
  mrv_apt_private "$suite" "$arch"
  for p in "$@"; do
    p=${p//SUITE/$suite}
    grep -Eq -- "$p" "$mrv_apt_dir/sources.list" || { cat "$mrv_apt_dir/sources.list"; echo "no $p"; return 1; }
  done
  [ "$(wc -l <"$mrv_apt_dir/sources.list")" -eq 3 ] || return 1
  case "$mrv_apt_dir" in "$mrv_cache_home"/apt/*) ;; *) return 1 ;; esac
  grep -qx 'APT::Get::AllowUnauthenticated=false' <<<"$(printf '%s\n' "${mrv_apt_opts[@]}")"
}
check "apt: deb-src of the suite, its updates and security, signed by Debian's keyring" \
  apt_sources "" "^deb-src \[signed-by=$mrv_apt_keyring\] .* SUITE main$" \
  "^deb-src .* SUITE-updates main$" "^deb-src .*-security SUITE-security main$"
check "apt: a foreign architecture's packages only" \
  apt_sources arm64 "^deb \[signed-by=$mrv_apt_keyring arch=arm64\] .* SUITE main$"
foreign_arch_opts() {
  mrv_apt_private "$(mrv_codename "$(mrv_host_release)")" s390x
  local opts
  opts=$(printf '%s\n' "${mrv_apt_opts[@]}")
  grep -qx 'APT::Architectures=s390x' <<<"$opts" && grep -q "^Dir::State::status=$mrv_cache_home/" <<<"$opts"
}
check "apt: the machine's architectures and dpkg status are not read" foreign_arch_opts

# ---- a sysroot from .debs ---------------------------------------------------------
make_deb() {  # make_deb NAME: a .deb with a file and an absolute link to it
  local d=$tmp/deb-$1
  mkdir -p "$d/DEBIAN" "$d/usr/lib/x" "$d/usr/include"
  printf 'Package: %s\nVersion: 1\nArchitecture: all\nMaintainer: t <t@t>\nDescription: t\n' "$1" \
    >"$d/DEBIAN/control"
  echo "$1" >"$d/usr/lib/x/lib$1.so.1"
  ln -s "/usr/lib/x/lib$1.so.1" "$d/usr/lib/x/lib$1.so"
  dpkg-deb -b "$d" "$tmp/$1.deb" >/dev/null
}
make_deb one
make_deb two
sysroot=$tmp/sysroot
mrv_sysroot_extract "$sysroot" "$tmp/one.deb" "$tmp/two.deb" >/dev/null
check "sysroot: both packages unpacked" has "$sysroot/usr/lib/x/libtwo.so.1"
check "sysroot: an absolute link points inside it" \
  test "$(readlink "$sysroot/usr/lib/x/libone.so")" = libone.so.1
touch "$sysroot/.kept"
mrv_sysroot_extract "$sysroot" "$tmp/two.deb" "$tmp/one.deb" >/dev/null
check "sysroot: kept when it holds the same packages" has "$sysroot/.kept"
mrv_sysroot_extract "$sysroot" "$tmp/one.deb" >/dev/null
check "sysroot: made anew for other packages" lacks "$sysroot/usr/lib/x/libtwo.so.1"

[ "$failed" -eq 0 ] || { echo "roots-test: $failed case(s) failed"; exit 1; }
echo "roots-test: every case passed"
