#!/usr/bin/env bash
# Writes a signed apt repository of the project's Debian packages, one suite
# per Debian release of the packages rows of .ci/where-it-runs.tsv, named by
# its code name, so that the `sed s/OLD/NEW/` of the release notes' upgrade
# switches this source too and `apt-get full-upgrade` brings the new
# release's module in.
# The packages are those the test command builds for each release
# (scripts/deb-check.sh --packages: built in bare roots and kept per
# release; built now when missing or made from another tree).
#
#   scripts/apt-repo.sh [--key KEY] [--out DIR]     (DIR: default dist/apt)
#
# It signs with the secret key the caller names: --key (or MRV_APT_KEY), a
# fingerprint or any name gpg takes, from gpg's keyring (GNUPGHOME, else
# ~/.gnupg); with no name, the one secret key of GNUPGHOME. It makes no key
# and writes none but the public one: the test command makes a throwaway key
# per run (scripts/repo-upgrade-check.sh).
#
# DIR, static files to publish as they are on any web server:
#   morvane-archive-keyring.gpg          the public key, for signed-by=
#   dists/CODENAME/InRelease, Release, Release.gpg
#   dists/CODENAME/main/binary-ARCH/Packages, Packages.gz
#   pool/CODENAME/*.deb                  the runtime packages and
#                                        libmorvane-api-dev (the debug
#                                        symbols stay out, in the builds)
# A user adds the key and one source line:
#   deb [signed-by=/etc/apt/keyrings/morvane.gpg] URL CODENAME main
# The folder is replaced whole (written beside it, then renamed).
# shellcheck source=scripts/roots.sh
. "$(dirname "$0")/roots.sh"

key=${MRV_APT_KEY:-}
out=$root/dist/apt
while [ $# -gt 0 ]; do
  case "$1" in
    --key) [ $# -ge 2 ] || mrv_die "--key needs a key (a fingerprint)"; key=$2; shift 2 ;;
    --out) [ $# -ge 2 ] || mrv_die "--out needs a folder"; out=$2; shift 2 ;;
    *) mrv_die "usage: apt-repo.sh [--key KEY] [--out DIR]" ;;
  esac
done

mrv_need apt-repo

# ---- the signing key ----
gpg_cmd=(gpg --batch --no-tty)
if [ -z "$key" ]; then
  [ -n "${GNUPGHOME:-}" ] ||
    mrv_die "name the signing key: --key FINGERPRINT (or MRV_APT_KEY), or GNUPGHOME holding one secret key"
  mapfile -t keys < <("${gpg_cmd[@]}" --list-secret-keys --with-colons 2>/dev/null |
    awk -F: '$1 == "sec" { want = 1; next } want && $1 == "fpr" { print $10; want = 0 }')
  [ "${#keys[@]}" -eq 1 ] ||
    mrv_die "GNUPGHOME ($GNUPGHOME) holds ${#keys[@]} secret keys: name one with --key"
  key=${keys[0]}
fi
fpr=$("${gpg_cmd[@]}" --list-secret-keys --with-colons -- "$key" 2>/dev/null |
  awk -F: '$1 == "sec" { want = 1; next } want && $1 == "fpr" { print $10; exit }')
[ -n "$fpr" ] || mrv_die "no secret key $key in ${GNUPGHOME:-~/.gnupg}"

# ---- the packages of each release ----
mapfile -t releases < <(mrv_matrix release route=packages)
[ "${#releases[@]}" -gt 0 ] || mrv_die "no release has the packages route"
mapfile -t builds < <("$root/scripts/deb-check.sh" --packages "${releases[@]}") ||
  mrv_die "the packages could not be built (scripts/deb-check.sh --packages ${releases[*]})"
[ "${#builds[@]}" -eq "${#releases[@]}" ] || mrv_die "scripts/deb-check.sh --packages gave ${#builds[@]} folders"

mkdir -p "$(dirname "$out")"
new=$(mktemp -d "$out.new.XXXXXX")
trap 'rm -rf "$new"' EXIT
codenames=()
for i in "${!releases[@]}"; do
  rel=${releases[$i]}
  codename=$(mrv_codename "$rel")
  codenames+=("$codename")
  pool=pool/$codename
  mkdir -p "$new/$pool"
  cp "${builds[$i]}"/rev1/*.deb "${builds[$i]}"/rev1/dev/*.deb "$new/$pool/"
  mapfile -t arches < <(for f in "$new/$pool"/*.deb; do dpkg-deb -f "$f" Architecture; done |
    grep -vx all | sort -u)
  [ "${#arches[@]}" -gt 0 ] || mrv_die "Debian $rel: no architecture-specific package"
  for arch in "${arches[@]}"; do
    dir=$new/dists/$codename/main/binary-$arch
    mkdir -p "$dir"
    # The packages of this architecture and those for all.
    (cd "$new" && apt-ftparchive --arch "$arch" packages "$pool") >"$dir/Packages"
    gzip -9n <"$dir/Packages" >"$dir/Packages.gz"
  done
  (cd "$new/dists/$codename" && apt-ftparchive \
    -o APT::FTPArchive::Release::Origin=morvane \
    -o APT::FTPArchive::Release::Label=morvane \
    -o "APT::FTPArchive::Release::Suite=$codename" \
    -o "APT::FTPArchive::Release::Codename=$codename" \
    -o "APT::FTPArchive::Release::Version=$rel" \
    -o "APT::FTPArchive::Release::Architectures=${arches[*]}" \
    -o APT::FTPArchive::Release::Components=main \
    -o "APT::FTPArchive::Release::Description=morvane for Debian $rel ($codename)" \
    release .) >"$new/dists/$codename/Release.tmp"
  mv "$new/dists/$codename/Release.tmp" "$new/dists/$codename/Release"
  "${gpg_cmd[@]}" --yes --local-user "$fpr" --digest-algo SHA512 --clearsign \
    -o "$new/dists/$codename/InRelease" "$new/dists/$codename/Release" ||
    mrv_die "gpg could not sign with $fpr (a key with a passphrase needs gpg-agent)"
  "${gpg_cmd[@]}" --yes --local-user "$fpr" --digest-algo SHA512 --armor --detach-sign \
    -o "$new/dists/$codename/Release.gpg" "$new/dists/$codename/Release"
done

# A release upgrade moves every package forward: each package of a suite
# sorts above the same package in the release before it (php-morvane above
# all, which carries the module for the new PHP in).
versions() { # NAME VERSION lines of a suite's packages
  local f
  for f in "$new/pool/$1"/*.deb; do
    printf '%s %s\n' "$(dpkg-deb -f "$f" Package)" "$(dpkg-deb -f "$f" Version)"
  done
}
for ((i = 1; i < ${#codenames[@]}; i++)); do
  older=${codenames[$((i - 1))]} newer=${codenames[$i]}
  while read -r name v_new; do
    v_old=$(versions "$older" | awk -v n="$name" '$1 == n { print $2 }')
    [ -z "$v_old" ] || dpkg --compare-versions "$v_new" gt "$v_old" ||
      mrv_die "$name $v_new in $newer does not sort above $v_old in $older: an upgrade would keep the old one (build both at one revision)"
  done < <(versions "$newer")
done

"${gpg_cmd[@]}" --export --export-options export-minimal "$fpr" >"$new/morvane-archive-keyring.gpg"
[ -s "$new/morvane-archive-keyring.gpg" ] || mrv_die "gpg exported no public key for $fpr"
if "${gpg_cmd[@]}" --list-packets "$new/morvane-archive-keyring.gpg" | grep -q '^:secret'; then
  mrv_die "the exported key holds secret material"
fi
chmod -R a+rX "$new"

rm -rf "$out.old"
[ ! -e "$out" ] || mv "$out" "$out.old"
mv "$new" "$out"
trap - EXIT
rm -rf "$out.old"
echo "apt-repo: $out: suites ${codenames[*]}, signed by $fpr"
for i in "${!codenames[@]}"; do
  echo "  ${codenames[$i]}: $(find "$out/pool/${codenames[$i]}" -name '*.deb' -printf '%f\n' | sort | tr '\n' ' ')"
done
