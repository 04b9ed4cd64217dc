#!/usr/bin/env bash
# Installs, from Debian's archive, what the named groups need and this
# machine lacks. Safe to run again; does nothing when all is present. Needs
# root (or sudo) only when something is missing.
#   scripts/install-deps.sh [GROUP...]       (default: build)
#   build     compilers, CMake, OpenSSL, GoogleTest, PHP 8.2 (CLI and headers)
#   bench     build + Google Benchmark
#   fuzz      build + clang and its sanitizer runtimes
#   valgrind  valgrind
#   deb       what scripts/deb.sh needs before it reads debian/control
#   lintian   lintian
#   roots     debootstrap and Debian's archive keys (scripts/debian-root.sh)
#   fpm       Debian's php-fpm and cgi-fcgi (scripts/fpm-check.sh)
set -euo pipefail

build=(build-essential cmake pkg-config libssl-dev openssl libgtest-dev
       libgmock-dev nlohmann-json3-dev php8.2-cli php8.2-dev)
pkgs=()
for group in "${@:-build}"; do
  case "$group" in
    build) pkgs+=("${build[@]}") ;;
    bench) pkgs+=("${build[@]}" libbenchmark-dev) ;;
    fuzz) pkgs+=("${build[@]}" clang libclang-rt-14-dev) ;;
    valgrind) pkgs+=(valgrind) ;;
    deb) pkgs+=(build-essential dpkg-dev debhelper dh-php php-dev) ;;
    lintian) pkgs+=(lintian) ;;
    roots) pkgs+=(debootstrap debian-archive-keyring) ;;
    fpm) pkgs+=(php-fpm libfcgi-bin) ;;
    *) echo "install-deps: unknown group $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
# One request per package, however many groups named it.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
