# shellcheck shell=bash
# shellcheck disable=SC2154  # mrv_cache_home, mrv_apt_log: set by roots.sh
# The root of a cross build: the target architecture's Debian packages that
# the build links with and its tests run on, unpacked (never installed) from
# the private apt configuration of scripts/roots.sh; the host's dpkg is not
# touched. Source it after roots.sh:
#   mrv_cross_sysroot ARCH SUITE
#                            prints the root for ARCH from SUITE (the
#                            host's own: the cross compilers carry its C
#                            library), made when missing
# It holds the headers and libraries the build needs (unpacked alone, without
# what they depend on) and the target's PHP CLI and openssl command with
# everything they depend on, as apt resolves them for an empty system. The
# version is whatever the mirror serves for ARCH now (its uploads may lag the
# host's). Each root is named by the hash of its package files, so a new
# upload makes a new root and a root in use is never replaced.

mrv_cross_dev_packages=(libgtest-dev libgmock-dev nlohmann-json3-dev)
mrv_cross_run_packages=(php-cli openssl libssl-dev libstdc++6)

# mrv_cross_closure PKG...: PKG... and what they depend on (no recommends),
# one name a line, in the private configuration set up last.
mrv_cross_closure() {
  mrv_apt apt-get -s --no-install-recommends install "$@" 2>>"$mrv_apt_log" |
    awk '$1 == "Inst" { sub(/:.*/, "", $2); print $2 }'
}

mrv_cross_sysroot() {
  local arch=$1 suite=$2 php_dev key dest
  local -a pkgs debs
  mrv_apt_private "$suite" "$arch"
  mrv_apt_update
  # php-dev names the release's PHP headers package (php8.x-dev).
  php_dev=$(mrv_cross_closure php-dev | grep -E '^php[0-9.]+-dev$' | head -n1) ||
    true
  [ -n "$php_dev" ] || mrv_die "$suite lists no php-dev for $arch"
  mapfile -t pkgs < <({
    printf '%s\n' "${mrv_cross_dev_packages[@]}" "$php_dev"
    mrv_cross_closure "${mrv_cross_run_packages[@]}"
  } | LC_ALL=C sort -u)
  # The files apt would fetch name the root; a root already made for them is
  # used without asking the mirror for each package.
  key=$(mrv_apt apt-get download --print-uris "${pkgs[@]}" 2>>"$mrv_apt_log" |
    awk '{ print $2 }' | LC_ALL=C sort | sha256sum | cut -c1-16)
  dest=$mrv_cache_home/cross/sysroot-$suite-$arch-$key
  if [ -f "$dest/.debs" ]; then
    echo "$dest"
    return 0
  fi
  mapfile -t debs < <(mrv_apt_download "$arch" "$suite" \
    "$mrv_cache_home/cross/debs-$suite-$arch" "${pkgs[@]}")
  [ "${#debs[@]}" -eq "${#pkgs[@]}" ] || mrv_die "not every package of the $arch root came down"
  mrv_sysroot_extract "$dest" "${debs[@]}"
}
