#!/usr/bin/env bash
# Installs, from Debian's archive, what the named groups need and this
# machine lacks. Safe to run again; does nothing when all is present. Needs
# root (or sudo) only when something is missing. Every script of the
# repository installs what it needs on this machine through this one
# (scripts/deb.sh adds the packages' own build dependencies with apt-get
# build-dep; the checks in Debian roots install inside those roots).
#   scripts/install-deps.sh [GROUP...]       (default: build)
#   build      compilers, CMake, OpenSSL, GoogleTest, the release's default
#              PHP (CLI and headers)
#   bench      build + Google Benchmark
#   fuzz       build + clang and its sanitizer runtimes
#   valgrind   valgrind
#   arginfo    PHP and PHP-Parser, for ext/morvane/gen-arginfo.sh
#   portable   what scripts/portable.sh needs besides Zig and OpenSSL
#   portable-checks
#              what portable/check.sh needs besides: GoogleTest's sources,
#              gcc, pkg-config, the openssl command and libcrypto, phpize
#   fpm        Debian's php-fpm and cgi-fcgi (scripts/fpm-check.sh)
#   deb        what scripts/deb.sh needs before it reads debian/control
#   lintian    lintian
#   debootstrap
#              debootstrap and Debian's archive keys, for the Debian roots
#   apt-repo   apt-ftparchive and gpg (scripts/apt-repo.sh)
#   cross      Debian's cross compilers for arm64 and s390x and QEMU's
#              user-mode emulators (scripts/cross.sh)
#   lint       clang-format and shellcheck (scripts/lint.sh)
#   zts        build + what a thread-safe PHP's build from Debian's php8.x
#              source needs (scripts/zts-engine.sh)
# Prints nothing on stdout. apt's output goes to
# ${MRV_LOG_DIR:-build/logs}/apt.log; a failure prints apt's errors, the
# log's path and what to check.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# An entry is a package, or PACKAGE/COMMAND: taken as present when COMMAND
# is on PATH (npm from another Node.js distribution, for one).
build=(build-essential cmake pkg-config libssl-dev openssl libgtest-dev
       libgmock-dev nlohmann-json3-dev php-cli/php php-dev/php-config)
pkgs=()
fuzz=0
for group in "${@:-build}"; do
  case "$group" in
    build) pkgs+=("${build[@]}") ;;
    bench) pkgs+=("${build[@]}" libbenchmark-dev) ;;
    fuzz) pkgs+=("${build[@]}" clang); fuzz=1 ;;
    valgrind) pkgs+=(valgrind) ;;
    arginfo) pkgs+=(php-cli/php php-dev/php-config php-parser) ;;
    portable) pkgs+=(cmake make binutils perl xz-utils gzip tar coreutils
                     ca-certificates openssl npm/npm git/git) ;;
    portable-checks) pkgs+=(googletest gcc pkg-config openssl php-dev/phpize) ;;
    debootstrap) pkgs+=(debootstrap debian-archive-keyring) ;;
    fpm) pkgs+=(php-fpm libfcgi-bin) ;;
    deb) pkgs+=(build-essential dpkg-dev debhelper dh-php php-dev/php-config) ;;
    lintian) pkgs+=(lintian) ;;
    apt-repo) pkgs+=(apt-utils/apt-ftparchive gpg/gpg gpg-agent) ;;
    cross) pkgs+=(g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user-static
                  debian-archive-keyring) ;;
    lint) pkgs+=(clang-format shellcheck) ;;
    zts) pkgs+=("${build[@]}" debian-archive-keyring xz-utils dpkg-dev) ;;
    *) echo "install-deps: unknown group $group" >&2; exit 2 ;;
  esac
done

log_dir=${MRV_LOG_DIR:-$root/build/logs}
log=$log_dir/apt.log
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0)
updated=0

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Which of the entries are missing, one package a line.
missing_of() {
  local e
  for e in "$@"; do
    case "$e" in
      */*) command -v "${e#*/}" >/dev/null 2>&1 || installed "${e%/*}" || echo "${e%/*}" ;;
      *) installed "$e" || echo "$e" ;;
    esac
  done | sort -u
}

# The client's own errors, then one line on what failed and what to check.
apt_failed() {
  local what=$1 rc=$2
  {
    grep -E '^(E|Err|W):' "$log" | tail -n 20 || tail -n 20 "$log"
    echo "install-deps: $what failed (apt-get exit $rc): check the network (or the proxy in /etc/apt/apt.conf.d), the apt sources (/etc/apt/sources.list, /etc/apt/sources.list.d) and the disk space; apt's output: $log"
  } >&2
  exit 1
}

apt_update() {
  [ "$updated" = 1 ] && return 0
  updated=1
  # A source that fails to come down is reported by the install if it
  # matters.
  $sudo apt-get "${apt_opts[@]}" update >>"$log" 2>&1 || true
}

# One install at a time: the test command's background steps install beside
# its other steps, and apt-get update does not wait for another's lock.
lock_fd=""
take_lock() {
  [ -z "$lock_fd" ] || return 0
  local lock=${TMPDIR:-/tmp}/morvane-install-deps.lock
  : >>"$lock" 2>/dev/null || true
  exec {lock_fd}<"$lock"
  flock "$lock_fd"
}

apt_install() {
  [ $# -gt 0 ] || return 0
  mkdir -p "$log_dir"
  echo "install-deps: installing $* (apt's output: $log)" >&2
  take_lock
  apt_update
  local rc=0
  $sudo apt-get "${apt_opts[@]}" install -y --no-install-recommends "$@" >>"$log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] || apt_failed "installing $*" "$rc"
}

mapfile -t missing < <(missing_of "${pkgs[@]}")
apt_install "${missing[@]}"

# The sanitizer runtimes of the release's clang: the release's
# libclang-rt-dev where it has one, else the package named after the
# installed clang's major version.
if [ "$fuzz" = 1 ] && ! installed libclang-rt-dev; then
  major=$(clang --version | sed -n 's/.*clang version \([0-9]*\)\..*/\1/p' | head -n1)
  [ -n "$major" ] || { echo "install-deps: no clang version in 'clang --version'" >&2; exit 1; }
  if ! installed "libclang-rt-$major-dev"; then
    mkdir -p "$log_dir"
    apt_update
    if apt-cache show libclang-rt-dev >/dev/null 2>&1; then
      apt_install libclang-rt-dev
    else
      apt_install "libclang-rt-$major-dev"
    fi
  fi
fi
exit 0
