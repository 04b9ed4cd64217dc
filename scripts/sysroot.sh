# shellcheck shell=bash
# A target architecture's root of unpacked Debian packages, for building and
# running there under emulation without touching the host's dpkg: the
# packages come down through a private apt configuration of that
# architecture and are only unpacked (dpkg-deb -x). Source it after lib.sh:
#   mrv_apt_download ARCH SUITE DEST PKG...
#                        downloads PKG... (names, as the archive serves
#                        them) for ARCH from SUITE into the folder DEST
#   mrv_apt_closure ARCH SUITE PKG...
#                        prints PKG... and everything they depend on (no
#                        recommends), one package a line, as apt resolves
#                        them for an empty system
#   mrv_sysroot_extract DEST DEB...
#                        unpacks the packages into the folder DEST
#   mrv_cross_sysroot ARCH
#                        prints the cached root for ARCH with what the cross
#                        build and its tests need, making it when missing
# The private configuration, the downloaded packages and the roots live
# under ~/.cache/morvane/; a root is named by the hash of the package files
# it is made of, so a new upload makes a new root.

mrv_cache=${XDG_CACHE_HOME:-$HOME/.cache}/morvane

# The host's Debian archive entries (their URIs and signing keys), taken from
# its apt sources; the suites are SUITE's.
mrv__apt_uris() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i }' "$f"
  done
  if [ -f /etc/apt/sources.list ]; then
    awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }' \
      /etc/apt/sources.list
  fi
}

# mrv__apt_dir ARCH SUITE: prints the private apt folder, set up (lists
# refreshed once per run).
declare -A mrv__apt_updated
mrv__apt_dir() {
  local arch=$1 suite=$2 dir uri main="" security=""
  dir=$mrv_cache/apt/$suite-$arch
  mkdir -p "$dir/etc/sources.list.d" "$dir/etc/preferences.d" \
    "$dir/lists/partial" "$dir/archives/partial"
  [ -f "$dir/status" ] || : >"$dir/status"
  while read -r uri; do
    case "$uri" in
      *debian-security*) [ -n "$security" ] || security=$uri ;;
      *debian*) [ -n "$main" ] || main=$uri ;;
    esac
  done < <(mrv__apt_uris)
  main=${main:-http://deb.debian.org/debian}
  security=${security:-http://deb.debian.org/debian-security}
  {
    printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\n' "$main" "$suite" "$suite"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n'
    printf 'Types: deb\nURIs: %s\nSuites: %s-security\nComponents: main\n' "$security" "$suite"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
  } >"$dir/etc/sources.list.d/debian.sources.tmp.$$"
  mv "$dir/etc/sources.list.d/debian.sources.tmp.$$" "$dir/etc/sources.list.d/debian.sources"
  cat >"$dir/apt.conf.tmp.$$" <<EOF
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
APT::Install-Recommends "false";
Dir::State "$dir";
Dir::State::Lists "$dir/lists";
Dir::State::status "$dir/status";
Dir::Cache "$dir";
Dir::Cache::Archives "$dir/archives";
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$dir/etc/sources.list.d";
Dir::Etc::Preferences "/dev/null";
Dir::Etc::PreferencesParts "$dir/etc/preferences.d";
Debug::NoLocking "true";
APT::Sandbox::User "root";
EOF
  mv "$dir/apt.conf.tmp.$$" "$dir/apt.conf"
  if [ -z "${mrv__apt_updated[$suite-$arch]:-}" ]; then
    (
      flock 9
      APT_CONFIG=$dir/apt.conf apt-get -q -o Dpkg::Use-Pty=0 update >&2
    ) 9>"$dir/lock"
    mrv__apt_updated[$suite-$arch]=1
  fi
  echo "$dir"
}

mrv__apt() {
  local dir=$1
  shift
  APT_CONFIG=$dir/apt.conf apt-get -q -o Dpkg::Use-Pty=0 "$@"
}

mrv_apt_closure() {
  local arch=$1 suite=$2 dir
  shift 2
  dir=$(mrv__apt_dir "$arch" "$suite")
  mrv__apt "$dir" -s install "$@" | awk '$1 == "Inst" { print $2 }' | sed 's/:.*//' | sort -u
}

mrv_apt_download() {
  local arch=$1 suite=$2 dest=$3 dir
  shift 3
  dir=$(mrv__apt_dir "$arch" "$suite")
  mkdir -p "$dest"
  (cd "$dest" && mrv__apt "$dir" download "$@" >&2)
}

mrv_sysroot_extract() {
  local dest=$1 deb
  shift
  mkdir -p "$dest"
  for deb in "$@"; do
    dpkg-deb -x "$deb" "$dest"
  done
}

# What a cross build needs from the target: the headers and libraries it
# links with (unpacked alone, without what they depend on), and what its
# tests run on (the target's PHP CLI, with everything it depends on).
mrv_cross_dev_packages=(libssl-dev libgtest-dev libgmock-dev nlohmann-json3-dev)
mrv_cross_run_packages=(php-cli libssl3 libstdc++6)

mrv_cross_sysroot() {
  local arch=$1 suite dir debs key sysroot tmp php_dev pkgs
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  dir=$(mrv__apt_dir "$arch" "$suite")
  # php-dev names the release's PHP headers package (php8.x-dev).
  php_dev=$(mrv__apt "$dir" -s install --no-install-recommends php-dev 2>/dev/null |
    awk '$1 == "Inst" && $2 ~ /^php[0-9.]+-dev/ { print $2 }' | sed 's/:.*//' | head -n1)
  [ -n "$php_dev" ] || { echo "sysroot: no php-dev for $arch in $suite" >&2; return 1; }
  mapfile -t pkgs < <(
    printf '%s\n' "${mrv_cross_dev_packages[@]}" "$php_dev"
    mrv_apt_closure "$arch" "$suite" "${mrv_cross_run_packages[@]}"
  )
  debs=$mrv_cache/debs/$suite-$arch
  mkdir -p "$debs"
  # The file names apt would download: the key of the root.
  local uris
  uris=$(mrv__apt "$dir" download --print-uris "${pkgs[@]}" | awk '{ print $2 }' | sort)
  key=$(printf '%s\n' "$uris" | sha256sum | cut -c1-16)
  sysroot=$mrv_cache/sysroot/$suite-$arch-$key
  if [ ! -d "$sysroot" ]; then
    mkdir -p "$mrv_cache/sysroot"
    (
      flock 9
      [ -d "$sysroot" ] && exit 0
      local missing=() f
      while read -r f; do
        [ -f "$debs/$f" ] || missing+=("$(echo "$f" | cut -d_ -f1)")
      done <<<"$uris"
      if [ ${#missing[@]} -gt 0 ]; then
        mrv_apt_download "$arch" "$suite" "$debs" "${missing[@]}"
      fi
      tmp=$(mktemp -d "$mrv_cache/sysroot/.tmp.XXXXXX")
      local files=()
      while read -r f; do files+=("$debs/$f"); done <<<"$uris"
      mrv_sysroot_extract "$tmp" "${files[@]}"
      mv "$tmp" "$sysroot"
    ) 9>"$mrv_cache/sysroot/$suite-$arch.lock"
  fi
  echo "$sysroot"
}
