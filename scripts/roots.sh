# shellcheck shell=bash
# Roots, trees, logs and the private apt configuration: the one set of tools
# of every check that runs as root, in a bare Debian root, or on Debian's
# archive. Source it (it sources lib.sh first):
#   . "$(dirname "$0")/roots.sh"
#
#   mrv_log MSG...              a line to stderr, "[TAG] MSG" (TAG:
#                               $mrv_log_tag, else the script's name)
#   mrv_die MSG...              "[TAG] error: MSG" to stderr, exit 1
#   mrv_as_root "$0" "$@"       run the script again through sudo unless
#                               root, keeping the environment the checks read
#   mrv_release RELEASE         print a release's number (from its number or
#                               code name)
#   mrv_codename RELEASE        print its code name (from either)
#   mrv_host_release            print this machine's Debian release number
#   mrv_other_releases          print the current releases (those the CMake
#                               route runs on) other than this machine's
#   mrv_legacy_release          print the oldest release the tarball runs on
#   mrv_mirror [security]       print the Debian archive (or its security
#                               archive) that this machine's apt sources name
#   mrv_root_new RELEASE DIR [PKG...]
#                               a fresh root of RELEASE in DIR, unpacked from
#                               a cached pristine snapshot (with PKG...
#                               installed in it, when named), mounted and
#                               ready for chroot
#   mrv_root_run DIR CMD...     run CMD (a shell command line) inside DIR
#   mrv_root_bind DIR HOSTPATH [ro]
#                               HOSTPATH mounted at the same path inside DIR
#   mrv_root_drop DIR           unmount everything under DIR and remove it
#   mrv_copy_tree DEST          the repository's files into DEST (no build
#                               output)
#   mrv_apt_private SUITE [ARCH]
#                               the private apt configuration of SUITE (its
#                               sources: deb-src, or deb for ARCH); sets
#                               mrv_apt_opts, mrv_apt_dir
#   mrv_apt_update              refresh its indexes (signed ones only)
#   mrv_apt_source SUITE PKG DEST [SERIES]
#                               the newest verified source upload of PKG the
#                               mirror serves into DEST; prints its record
#   mrv_apt_download ARCH SUITE DEST PKG...
#                               the .debs of PKG... for ARCH into DEST;
#                               prints their paths
#   mrv_sysroot_extract DEST DEB...
#                               the .debs unpacked (never installed) into the
#                               sysroot DEST
# Everything is cached under ${XDG_CACHE_HOME:-$HOME/.cache}/morvane, written
# to a temporary name and renamed, under flock where two runs may race.
# Release names, numbers and versions come from .ci/where-it-runs.tsv
# (mrv_matrix, scripts/matrix.sh).

# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
mrv_cache_home=${XDG_CACHE_HOME:-$HOME/.cache}/morvane

# shellcheck source=scripts/matrix.sh
declare -F mrv_matrix >/dev/null || . "$root/scripts/matrix.sh"

# ---- logs and root ------------------------------------------------------------

# A line of progress on stderr, tagged with the script's name.
mrv_log() { printf '[%s] %s\n' "${mrv_log_tag:-$(basename "$0" .sh)}" "$*" >&2; }

# The error, on stderr, and the end of the script.
mrv_die() {
  printf '[%s] error: %s\n' "${mrv_log_tag:-$(basename "$0" .sh)}" "$*" >&2
  exit 1
}

# The variables a check run as root still reads: the cache, the jobs, the
# logs, the real engine's archive, the portable build's folders and the
# proxies.
mrv_root_env=XDG_CACHE_HOME,HOME,MRV_JOBS,MRV_LOG_DIR,MRV_PHP53_ARCHIVE,MRV_PORTABLE_CACHE
mrv_root_env+=,PORTABLE_BUILD_DIR,PORTABLE_DIST_DIR,SOURCE_DATE_EPOCH
mrv_root_env+=,http_proxy,https_proxy,no_proxy,HTTP_PROXY,HTTPS_PROXY,NO_PROXY

# Returns as root; otherwise runs SCRIPT ARG... again through sudo.
#   mrv_as_root "$0" "$@"
mrv_as_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  exec sudo --preserve-env="$mrv_root_env" "$@"
}

# ---- releases -------------------------------------------------------------------

# The release's number, from its number or its code name.
mrv_release() {
  local r
  r=$(mrv_matrix release distribution=Debian release="$1" | sed -n 1p)
  [ -n "$r" ] || r=$(mrv_matrix release distribution=Debian codename="$1" | sed -n 1p)
  [ -n "$r" ] || mrv_die "release $1 is in no row of .ci/where-it-runs.tsv ($(mrv_matrix release distribution=Debian | tr '\n' ' '))"
  echo "$r"
}

# The release's code name, from its number or its code name.
mrv_codename() {
  local c
  c=$(mrv_matrix codename distribution=Debian release="$(mrv_release "$1")" | sed -n 1p)
  [ -n "$c" ] || mrv_die "no code name for release $1 in .ci/where-it-runs.tsv"
  echo "$c"
}

# This machine's Debian release (its number, as /etc/os-release says).
mrv_host_release() { sed -n 's/^VERSION_ID="\?\([^"]*\)"\?$/\1/p' /etc/os-release; }

# The current releases other than this machine's, one a line.
mrv_other_releases() {
  local host
  host=$(mrv_host_release)
  mrv_matrix release distribution=Debian route=cmake | grep -vx -- "$host" || true
}

# The oldest release the portable tarball is proved on (the legacy root).
mrv_legacy_release() { mrv_matrix release distribution=Debian route=tarball | sort -n | sed -n 1p; }

# ---- the mirror -----------------------------------------------------------------

# The Debian archive this machine's apt sources name (deb.debian.org when they
# name none); with "security", its security archive (the one they name, else
# beside the archive).
mrv_mirror() {
  local uris m
  uris=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    sed -n -e 's/^URIs:[[:space:]]*//p' \
      -e 's/^deb\(-src\)\?[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\3/p' |
    tr ' ' '\n' | sed 's:/$::')
  m=$(grep -E '/debian$' <<<"$uris" | sed -n 1p || true)
  m=${m:-http://deb.debian.org/debian}
  if [ "${1:-}" = security ]; then
    local s
    s=$(grep -E '/debian-security$' <<<"$uris" | sed -n 1p || true)
    echo "${s:-${m%/debian}/debian-security}"
  else
    echo "$m"
  fi
}

# ---- roots ----------------------------------------------------------------------

mrv_roots_cache=$mrv_cache_home/roots

# The pristine minbase snapshot of CODENAME (a tarball), made once.
mrv_root_snapshot() {
  local codename=$1 tarball=$mrv_roots_cache/$1-minbase.tar
  if [ -f "$tarball" ]; then echo "$tarball"; return 0; fi
  local lock m tmp log=$mrv_roots_cache/$codename.log
  mkdir -p "$mrv_roots_cache"
  exec {lock}>"$mrv_roots_cache/$codename.lock"
  flock "$lock"
  if [ ! -f "$tarball" ]; then
    command -v debootstrap >/dev/null && [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] ||
      mrv_need debootstrap >&2 || mrv_die "could not install debootstrap"
    m=$(mrv_mirror)
    tmp=$(mktemp -d "$mrv_roots_cache/$codename.XXXXXX")
    mrv_log "making a bare $codename root from $m (once; kept in $tarball)"
    if ! debootstrap --variant=minbase "$codename" "$tmp/root" "$m" >"$log" 2>&1; then
      tail -20 "$log" >&2
      rm -rf "$tmp"
      mrv_die "debootstrap of $codename from $m failed: check the network, the proxy (http_proxy) and that mirror ($log)"
    fi
    # The release's security and stable updates, as a real installation has
    # them.
    {
      printf 'deb %s %s main\n' "$m" "$codename"
      printf 'deb %s %s-security main\n' "$(mrv_mirror security)" "$codename"
      printf 'deb %s %s-updates main\n' "$m" "$codename"
    } >"$tmp/root/etc/apt/sources.list"
    rm -rf "$tmp/root/var/cache/apt/archives"/*.deb "$tmp/root/var/lib/apt/lists"/*
    tar -C "$tmp/root" -cf "$tmp/snapshot.tar" .
    mv "$tmp/snapshot.tar" "$tarball"
    rm -rf "$tmp"
  fi
  exec {lock}>&-
  echo "$tarball"
}

# The snapshot of CODENAME with PKG... installed, made once from the bare one.
mrv_root_layer() {
  local codename=$1
  shift
  local key tarball
  key=$(printf '%s\n' "$@" | LC_ALL=C sort -u | sha256sum | cut -c1-12)
  tarball=$mrv_roots_cache/$codename-minbase-$key.tar
  if [ -f "$tarball" ]; then echo "$tarball"; return 0; fi
  local lock tmp base log=$mrv_roots_cache/$codename-$key.log
  mkdir -p "$mrv_roots_cache"
  exec {lock}>"$mrv_roots_cache/$codename-$key.lock"
  flock "$lock"
  if [ ! -f "$tarball" ]; then
    base=$(mrv_root_snapshot "$codename")
    tmp=$(mktemp -d "$mrv_roots_cache/$codename-$key.XXXXXX")
    mrv_log "making a $codename root with $* (once; kept in $tarball)"
    mrv_root_unpack "$base" "$tmp/root"
    local install="apt-get update -qq && apt-get install -y -q --no-install-recommends $*"
    # A mirror that lacks an update's files (a partial one) still serves the
    # release's own packages: taken from the release's suite alone then.
    if ! mrv_root_run "$tmp/root" "$install" >"$log" 2>&1 &&
      ! { grep -q '404 \+Not Found' "$log" &&
        mrv_log "warning: the mirror lacks some of the updates of $codename; installing from $codename alone" &&
        sed -n 1p "$tmp/root/etc/apt/sources.list" >"$tmp/root/tmp/release-only.list" &&
        mrv_root_run "$tmp/root" "apt-get -o Dir::Etc::SourceList=/tmp/release-only.list update -qq &&
          apt-get -o Dir::Etc::SourceList=/tmp/release-only.list install -y -q --no-install-recommends $*" \
          >>"$log" 2>&1; }; then
      tail -20 "$log" >&2
      mrv_root_drop "$tmp/root"
      rm -rf "$tmp"
      mrv_die "installing $* in a $codename root failed: check the network, the proxy and the mirror ($log)"
    fi
    mrv_root_umount "$tmp/root"
    rm -rf "$tmp/root/var/cache/apt/archives"/*.deb "$tmp/root/var/lib/apt/lists"/* \
      "$tmp/root/.morvane-root" "$tmp/root/.morvane-mounts" "$tmp/root/tmp/release-only.list"
    tar -C "$tmp/root" -cf "$tmp/snapshot.tar" .
    mv "$tmp/snapshot.tar" "$tarball"
    rm -rf "$tmp"
  fi
  exec {lock}>&-
  echo "$tarball"
}

# Unpacks a snapshot into DIR and mounts what a chroot needs.
mrv_root_unpack() {
  local tarball=$1 dir=$2
  [ ! -e "$dir" ] || mrv_root_drop "$dir"
  mkdir -p "$dir"
  tar -C "$dir" -xf "$tarball"
  dir=$(cd "$dir" && pwd)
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
  : >"$dir/.morvane-mounts"
  echo "${tarball##*/}" >"$dir/.morvane-root"
  mount -t proc proc "$dir/proc"
  echo "$dir/proc" >>"$dir/.morvane-mounts"
  # Terminals, for the tools that open one (lintian, apt's progress).
  mkdir -p "$dir/dev/pts"
  mount --bind /dev/pts "$dir/dev/pts"
  echo "$dir/dev/pts" >>"$dir/.morvane-mounts"
}

# A fresh root of RELEASE (number or code name) in DIR, with PKG... when
# named: the cached snapshot unpacked anew, /proc and /dev/pts mounted, the
# machine's resolv.conf and added certificate authorities, no service
# starts, apt's downloads kept in the cache (one folder per DIR, as roots in
# use at once cannot share apt's lock).
mrv_root_new() {
  local release=$1 dir=$2 codename tarball
  shift 2
  codename=$(mrv_codename "$release")
  if [ $# -gt 0 ]; then
    tarball=$(mrv_root_layer "$codename" "$@")
  else
    tarball=$(mrv_root_snapshot "$codename")
  fi
  mrv_root_unpack "$tarball" "$dir"
  dir=$(cd "$dir" && pwd)
  local keep
  keep=$mrv_roots_cache/apt-$codename-$(basename "$dir")-$(printf '%s' "$dir" | sha256sum | cut -c1-8)
  mkdir -p "$keep"
  mount --bind "$keep" "$dir/var/cache/apt/archives"
  echo "$dir/var/cache/apt/archives" >>"$dir/.morvane-mounts"
}

# Runs the shell command line CMD... inside DIR, as root, with a clean
# environment (extra variables go in CMD: "VAR=value cmd").
mrv_root_run() {
  local dir=$1
  shift
  [ -f "$dir/.morvane-root" ] || mrv_die "$dir is not a root made by mrv_root_new"
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive TERM=dumb TMPDIR=/tmp \
    chroot "$dir" /bin/sh -c "$*"
}

# HOSTPATH (a folder) mounted at the same path inside DIR, read-only with
# "ro"; mrv_root_drop unmounts it.
mrv_root_bind() {
  local dir=$1 host=$2 mode=${3:-rw} target
  [ -f "$dir/.morvane-root" ] || mrv_die "$dir is not a root made by mrv_root_new"
  host=$(cd "$host" && pwd)
  target=$(cd "$dir" && pwd)$host
  mkdir -p "$target"
  mount --bind "$host" "$target"
  echo "$target" >>"$dir/.morvane-mounts"
  # A bind mount takes "ro" only when mounted again.
  [ "$mode" != ro ] || mount -o remount,bind,ro "$target"
}

# Unmounts what mrv_root_new and mrv_root_bind mounted in DIR, newest first.
mrv_root_umount() {
  local dir=$1 m
  [ -f "$dir/.morvane-mounts" ] || return 0
  while read -r m; do
    [ -n "$m" ] || continue
    if mountpoint -q "$m"; then umount "$m" 2>/dev/null || umount -l "$m"; fi
  done < <(tac "$dir/.morvane-mounts")
  : >"$dir/.morvane-mounts"
}

# Unmounts everything in DIR and removes it (never crossing a mount that is
# still there).
mrv_root_drop() {
  local dir=$1
  [ -e "$dir" ] || return 0
  mrv_root_umount "$dir"
  if grep -q " $(readlink -f "$dir")/" /proc/mounts; then
    mrv_die "$dir still has mounts; not removing it"
  fi
  rm -rf --one-file-system "$dir"
}

# ---- the tree -------------------------------------------------------------------

# The repository's files into DEST: in a git checkout, the tracked files and
# the new ones git does not ignore (as they stand in the worktree; a deleted
# one is left out); without git, the plain tree without build/, dist/ and
# .git.
mrv_copy_tree() {
  local dest=$1
  mkdir -p "$dest"
  if command -v git >/dev/null 2>&1 &&
    [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$root" ]; then
    (cd "$root" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do
        if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
      done | tar --null --no-recursion -T - -cf -) | tar -C "$dest" -xf -
  else
    tar -C "$root" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$dest" -xf -
  fi
}

# ---- the private apt configuration -----------------------------------------------

mrv_apt_keyring=/usr/share/keyrings/debian-archive-keyring.gpg
# The indexes are asked again when older than this (minutes).
mrv_apt_max_age_min=${MRV_APT_MAX_AGE_MIN:-360}

# Sets mrv_apt_dir and mrv_apt_opts to the private apt configuration of SUITE
# (a code name, or a release): without ARCH, its deb-src entries; with ARCH,
# its binary packages of ARCH. Main, updates and security, verified with
# Debian's archive keyring whatever the machine's apt.conf.d says; the
# machine's own sources, lists, preferences, keys and architectures are not
# read or touched (its proxy settings still apply).
mrv_apt_private() {
  local suite=$1 arch=${2:-} m s
  case "$suite" in *-*) ;; *) suite=$(mrv_codename "$suite") ;; esac
  mrv_apt_dir=$mrv_cache_home/apt/$suite-${arch:-source}
  mkdir -p "$mrv_apt_dir/lists/partial" "$mrv_apt_dir/cache/archives/partial" \
    "$mrv_apt_dir/empty" "$mrv_apt_dir/state"
  [ -f "$mrv_apt_keyring" ] || mrv_need debootstrap >&2
  m=$(mrv_mirror)
  s=$(mrv_mirror security)
  local kind=deb-src opt=""
  [ -z "$arch" ] || { kind=deb; opt=" arch=$arch"; }
  {
    printf '%s [signed-by=%s%s] %s %s main\n' "$kind" "$mrv_apt_keyring" "$opt" "$m" "$suite"
    printf '%s [signed-by=%s%s] %s %s-updates main\n' "$kind" "$mrv_apt_keyring" "$opt" "$m" "$suite"
    printf '%s [signed-by=%s%s] %s %s-security main\n' "$kind" "$mrv_apt_keyring" "$opt" "$s" "$suite"
  } >"$mrv_apt_dir/sources.list.tmp.$$"
  if cmp -s "$mrv_apt_dir/sources.list.tmp.$$" "$mrv_apt_dir/sources.list"; then
    rm -f "$mrv_apt_dir/sources.list.tmp.$$"
  else
    mv -f "$mrv_apt_dir/sources.list.tmp.$$" "$mrv_apt_dir/sources.list"
  fi
  [ -f "$mrv_apt_dir/state/status" ] || : >"$mrv_apt_dir/state/status"
  mrv_apt_suite=$suite
  mrv_apt_opts=(-o "Dir::Etc::SourceList=$mrv_apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$mrv_apt_dir/empty"
    -o "Dir::State=$mrv_apt_dir/state" -o "Dir::State::Lists=$mrv_apt_dir/lists"
    -o "Dir::State::status=$mrv_apt_dir/state/status" -o "Dir::Cache=$mrv_apt_dir/cache"
    -o Dir::Etc::Preferences=/dev/null -o "Dir::Etc::PreferencesParts=$mrv_apt_dir/empty"
    -o Dir::Etc::Trusted=/dev/null -o "Dir::Etc::TrustedParts=$mrv_apt_dir/empty"
    -o APT::Default-Release= -o APT::Sandbox::User=root
    # Verification stays on whatever the machine's apt.conf.d says.
    -o Acquire::AllowInsecureRepositories=false
    -o Acquire::AllowDowngradeToInsecureRepositories=false
    -o APT::Get::AllowUnauthenticated=false -o Acquire::AllowWeakRepositories=false)
  if [ -n "$arch" ]; then
    mrv_apt_opts+=(-o "APT::Architecture=$arch" -o "APT::Architectures=$arch")
  fi
  mrv_apt_log=${MRV_LOG_DIR:-$mrv_apt_dir}/apt-private.log
  mkdir -p "$(dirname "$mrv_apt_log")"
}

# apt-get or apt-cache (CMD) with the private configuration, reading its
# indexes while no other run rewrites them.
mrv_apt() {
  local cmd=$1
  shift
  flock -s "$mrv_apt_dir/lock" "$cmd" "${mrv_apt_opts[@]}" "$@"
}

# A failure of the private configuration: apt's errors, then what to check.
mrv_apt_failed() {
  { grep -E '^(E|Err|W):' "$mrv_apt_log" | tail -n 20 || tail -n 20 "$mrv_apt_log"; } >&2
  mrv_die "$1: check the network (or the proxy in /etc/apt/apt.conf.d), that $(mrv_mirror) serves $mrv_apt_suite, and that $mrv_apt_keyring carries its archive key; apt's output: $mrv_apt_log"
}

# Refreshes the private indexes when older than mrv_apt_max_age_min minutes
# (MRV_APT_MAX_AGE_MIN; 0: now); only a signed index (InRelease) counts.
mrv_apt_update() {
  local lock stamp=$mrv_apt_dir/lists/.updated
  if [ -f "$stamp" ] &&
    [ -n "$(find "$stamp" -mmin -"$mrv_apt_max_age_min")" ]; then
    return 0
  fi
  exec {lock}>"$mrv_apt_dir/lock"
  flock "$lock"
  mrv_log "fetching the indexes of $mrv_apt_suite ($(mrv_mirror), $(mrv_mirror security)); apt's output: $mrv_apt_log"
  echo "== apt-get update ($(date -u +%FT%TZ))" >>"$mrv_apt_log"
  if ! apt-get "${mrv_apt_opts[@]}" update >>"$mrv_apt_log" 2>&1; then
    exec {lock}>&-
    mrv_apt_failed "apt-get update of $mrv_apt_suite's indexes failed"
  fi
  if ! ls "$mrv_apt_dir/lists"/*_dists_"${mrv_apt_suite}"_InRelease >/dev/null 2>&1; then
    exec {lock}>&-
    mrv_apt_failed "no signed index (InRelease) of $mrv_apt_suite came down"
  fi
  touch "$stamp"
  exec {lock}>&-
}

# The uploads of source package PKG the verified index lists, newest first,
# one a line: "VERSION SHA256:NAME..." (every file of the upload).
mrv_apt_source_uploads() {
  local pkg=$1 series=${2:-}
  mrv_apt apt-cache showsrc "$pkg" 2>>"$mrv_apt_log" | awk -v p="$pkg" '
    /^Package:/ { keep = ($2 == p) }
    /^Version:/ { v = $2 }
    /^Checksums-Sha256:/ { in_sums = 1; files = ""; next }
    in_sums && /^ / { files = files " " $1 ":" $3; next }
    { if (in_sums && keep && v != "") print v files; in_sums = 0 }
    END { if (in_sums && keep && v != "") print v files }' |
    awk -v s="$series" '{ u = $1; sub(/^[0-9]+:/, "", u) }
      s == "" || index(u, s ".") == 1 { if (!seen[$1]++) print }' |
    sort -V -r -k1,1
}

# Fetches into DEST (a cache folder) the newest upload of source package PKG
# in SUITE that apt verified against the signed index and the mirror serves
# (of the upstream series SERIES, "MAJOR.MINOR", when given): its .dsc, upstream
# and Debian tarballs. The record DEST/PKG[-SERIES].verified says which:
# "VERSION" on its first line, then "SHA256 FILE" per file; its path is
# printed. A record younger than 7 days is used without asking the mirror; if
# no upload comes down, the last one verified is used with a warning.
mrv_apt_source() {
  local suite=$1 pkg=$2 dest=$3 series=${4:-}
  local record=$dest/$pkg${series:+-$series}.verified lock
  mkdir -p "$dest"
  dest=$(cd "$dest" && pwd)
  record=$dest/${record##*/}
  exec {lock}>"$record.lock"
  flock "$lock"
  if [ -f "$record" ] && [ -n "$(find "$record" -mtime -7)" ] && mrv_apt_record_ok "$record"; then
    exec {lock}>&-
    echo "$record"
    return 0
  fi
  mrv_apt_private "$suite"
  mrv_apt_update
  local rows version files tmp f ok
  rows=$(mrv_apt_source_uploads "$pkg" "$series")
  if [ -z "$rows" ]; then
    exec {lock}>&-
    mrv_apt_failed "the index of $mrv_apt_suite lists no $pkg${series:+ $series.x} source"
  fi
  # The newest upload the mirror has: an index may list one whose files are
  # not (or not yet) on the mirror.
  while read -r version files; do
    tmp=$(mktemp -d "$dest/fetch.XXXXXX")
    echo "== apt-get source $pkg=$version" >>"$mrv_apt_log"
    (cd "$tmp" && mrv_apt apt-get source --download-only "$pkg=$version") </dev/null >>"$mrv_apt_log" 2>&1 || true
    ok=1
    for f in $files; do
      [ -f "$tmp/${f#*:}" ] && [ "$(sha256sum <"$tmp/${f#*:}" | cut -d' ' -f1)" = "${f%%:*}" ] || ok=0
    done
    if [ "$ok" = 1 ]; then
      for f in $files; do mv -f "$tmp/${f#*:}" "$dest/${f#*:}"; done
      rm -rf "$tmp"
      { echo "$version"; for f in $files; do echo "${f%%:*} ${f#*:}"; done; } >"$record.tmp"
      mv -f "$record.tmp" "$record"
      mrv_log "fetched $pkg $version from $mrv_apt_suite (SHA-256 of each file as the signed index lists it)"
      exec {lock}>&-
      echo "$record"
      return 0
    fi
    rm -rf "$tmp"
    mrv_log "$pkg $version is in $mrv_apt_suite's index, but the mirror does not serve all its files (harmless: the next older verified upload is tried)"
  done <<<"$rows"
  if [ -f "$record" ] && mrv_apt_record_ok "$record"; then
    mrv_log "warning: no newer $pkg came down; using $(sed -n 1p "$record"), verified on $(date -u -r "$record" +%F)"
    exec {lock}>&-
    echo "$record"
    return 0
  fi
  exec {lock}>&-
  mrv_apt_failed "no $pkg${series:+ $series.x} source of $mrv_apt_suite came down"
}

# Whether every file a record names is beside it with the SHA-256 it records.
mrv_apt_record_ok() {
  local record=$1 dir sha name
  dir=$(dirname "$record")
  while read -r sha name; do
    [ -f "$dir/$name" ] && [ "$(sha256sum <"$dir/$name" | cut -d' ' -f1)" = "$sha" ] || return 1
  done < <(sed 1d "$record")
}

# Downloads the binary packages PKG... of ARCH in SUITE into DEST (a cache
# folder): the version the mirror serves now, verified by apt against the
# signed index; one already there with the index's SHA-256 is kept. Prints the
# .deb paths, one a line, in the order asked.
mrv_apt_download() {
  local arch=$1 suite=$2 dest=$3
  shift 3
  mkdir -p "$dest"
  dest=$(cd "$dest" && pwd)
  mrv_apt_private "$suite" "$arch"
  mrv_apt_update
  local pkg name file sha tmp got
  local -a missing=()
  local -A files=() shas=()
  # One look-up for all of them (each apt call reads the whole index): the
  # file and SHA-256 the signed index lists for each.
  while read -r name sha file; do
    files[$name]=${file##*/}
    shas[$name]=$sha
  done < <(mrv_apt apt-cache show --no-all-versions "${@/%/:$arch}" 2>>"$mrv_apt_log" |
    awk '/^Package:/ { p = $2 } /^Filename:/ { f = $2 } /^SHA256:/ { s = $2 }
         /^$/ { if (p != "") print p, s, f; p = "" }
         END { if (p != "") print p, s, f }')
  for pkg in "$@"; do
    [ -n "${files[$pkg]:-}" ] || mrv_apt_failed "$mrv_apt_suite lists no $pkg for $arch"
    file=$dest/${files[$pkg]}
    if [ ! -f "$file" ] || [ "$(sha256sum <"$file" | cut -d' ' -f1)" != "${shas[$pkg]}" ]; then
      missing+=("$pkg")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    tmp=$(mktemp -d "$dest/fetch.XXXXXX")
    echo "== apt-get download ${missing[*]} ($arch)" >>"$mrv_apt_log"
    (cd "$tmp" && mrv_apt apt-get download "${missing[@]/%/:$arch}") </dev/null >>"$mrv_apt_log" 2>&1 ||
      { rm -rf "$tmp"; mrv_apt_failed "apt-get download of ${missing[*]} ($arch) from $mrv_apt_suite failed"; }
    for pkg in "${missing[@]}"; do
      # apt-get names a file with the version's epoch (1%3a5.44-3), the
      # index without it: the package's one file that came down is taken.
      got=$(find "$tmp" -maxdepth 1 -name "${pkg}_*.deb" | head -n1)
      if [ -z "$got" ] || [ "$(sha256sum <"$got" | cut -d' ' -f1)" != "${shas[$pkg]}" ]; then
        rm -rf "$tmp"
        mrv_apt_failed "$pkg:$arch came down as another file than the index lists (${files[$pkg]})"
      fi
      mv -f "$got" "$dest/${files[$pkg]}"
    done
    rm -rf "$tmp"
  fi
  for pkg in "$@"; do
    echo "$dest/${files[$pkg]}"
  done
}

# Unpacks DEB... (dpkg-deb -x, no maintainer script, nothing installed) into
# the sysroot DEST, made anew unless it holds exactly these .debs already;
# absolute symbolic links inside are made relative, so they point into DEST.
# Prints DEST.
mrv_sysroot_extract() {
  local dest=$1 lock want deb tmp l t
  shift
  want=$(for deb in "$@"; do basename "$deb"; done | LC_ALL=C sort)
  mkdir -p "$(dirname "$dest")"
  exec {lock}>"$dest.lock"
  flock "$lock"
  if [ -f "$dest/.debs" ] && [ "$(cat "$dest/.debs")" = "$want" ]; then
    exec {lock}>&-
    echo "$dest"
    return 0
  fi
  tmp=$(mktemp -d "$dest.XXXXXX")
  for deb in "$@"; do
    dpkg-deb -x "$deb" "$tmp" || { rm -rf "$tmp"; exec {lock}>&-; mrv_die "dpkg-deb -x $deb failed"; }
  done
  while IFS= read -r -d '' l; do
    t=$(readlink "$l")
    ln -sfn "$(realpath -m --relative-to="$(dirname "$l")" "$tmp$t")" "$l"
  done < <(find "$tmp" -type l -lname '/*' -print0)
  printf '%s\n' "$want" >"$tmp/.debs"
  rm -rf "$dest.old"
  [ ! -e "$dest" ] || mv "$dest" "$dest.old"
  mv "$tmp" "$dest"
  rm -rf "$dest.old"
  exec {lock}>&-
  echo "$dest"
}
