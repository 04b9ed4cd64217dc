#!/usr/bin/env bash
# Builds the Debian packages for the Debian release this machine runs (one of
# the releases of the package rows of .ci/where-it-runs.tsv) with Debian's
# own tools (debhelper, dh-php, dpkg-buildpackage -b), and
# writes them to dist/deb/:
#   dist/deb/         what a server runs: libmorvane-api0, php<V>-morvane (the
#                     release's default PHP), php-morvane, morvane-keytool
#                     (`apt-get install ./dist/deb/*.deb` installs these alone)
#   dist/deb/dev/     libmorvane-api-dev
#   dist/deb/dbgsym/  the debug symbols (*-dbgsym)
# It installs its build dependencies itself (as root, or through sudo).
#
#   scripts/deb.sh                  build (revision 1)
#   scripts/deb.sh --check-version  only check that debian/changelog's
#                                   upstream version is the project's
# Settings:
#   MRV_DEB_REVISION=N   the Debian revision (default: the changelog's), as a
#                        rebuild for an upgrade test takes a higher one
#   MRV_DEB_LINTIAN=1    run lintian on the packages (installs it)
#   MRV_DEB_AGAIN=1      package the last build again (its build folder kept,
#                        nothing recompiled) under the new revision
# The version is <project version>-<revision>~deb<release>: a package built
# on one release sorts below the same revision built on a later one, and
# both below an unsuffixed one. That order is what carries php-morvane (and
# with it the module for the new release's PHP) through a release upgrade,
# so the releases of one repository are built at one revision
# (scripts/apt-repo.sh refuses a suite whose packages sort below the older
# release's).
# shellcheck source=scripts/roots.sh
. "$(dirname "$0")/roots.sh"

project_version=$(sed -n 's/^project(morvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
changelog_version=$(sed -n '1s/^morvane (\([^)]*\)).*/\1/p' "$root/debian/changelog")
upstream=${changelog_version%-*}
if [ -z "$project_version" ] || [ "$upstream" != "$project_version" ]; then
  echo "deb: debian/changelog's upstream version ($upstream) is not the project's" \
    "($project_version in CMakeLists.txt): add a changelog entry for $project_version" >&2
  exit 1
fi
if [ "${1:-}" = --check-version ]; then
  echo "deb: debian/changelog and CMakeLists.txt both say $project_version"
  exit 0
fi

# shellcheck disable=SC1091
. /etc/os-release
releases=$(mrv_matrix release distribution=Debian route=packages)
if ! grep -qxF -- "${VERSION_ID:-none}" <<<"$releases"; then
  echo "deb: builds packages for Debian $(paste -sd ' ' <<<"$releases" | sed 's/ /, /g')" \
    "(the package rows of .ci/where-it-runs.tsv); this is ${PRETTY_NAME:-an unknown system}" >&2
  exit 1
fi
release=$VERSION_ID
revision=${MRV_DEB_REVISION:-${changelog_version##*-}}
version=$project_version-$revision~deb$release

mrv_need deb
php_version=$(php-config --version | cut -d. -f1,2)

# A copy of the tree (scripts/roots.sh, mrv_copy_tree), with the release's
# names filled in.
work=$root/build/deb
src=$work/morvane-$project_version
deb=$src/debian

# The build's packages into dist/deb/, the development files and the debug
# symbols apart (see the top).
publish() {
  rm -rf "$root/dist/deb"
  mkdir -p "$root/dist/deb/dev" "$root/dist/deb/dbgsym"
  mv "$work"/*-dbgsym_*.deb "$root/dist/deb/dbgsym/"
  mv "$work"/*-dev_*.deb "$root/dist/deb/dev/"
  mv "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$root/dist/deb/"
}
if [ "${MRV_DEB_AGAIN:-0}" = 1 ] && [ -f "$deb/control" ]; then
  cp "$root/debian/changelog" "$deb/changelog"
  rm -f "$deb/files"  # the last build's list of what it made
  sed -i "1s/^morvane ([^)]*) [^;]*;/morvane ($version) $VERSION_CODENAME;/" "$deb/changelog"
  echo "deb: packaging the last build again as $version (log: $work/build.log)"
  (cd "$src" && dpkg-buildpackage -b -nc -us -uc) >"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log" >&2; echo "deb: dpkg-buildpackage failed ($work/build.log)" >&2; exit 1; }
  publish
  exit 0
fi
rm -rf "$work"
mkdir -p "$src"
mrv_copy_tree "$src"
sed "s/@PHP_VERSION@/$php_version/g" "$deb/control.in" >"$deb/control"
for f in install php docs postrm; do
  sed "s/@PHP_VERSION@/$php_version/g" "$deb/php-morvane-module.$f" >"$deb/php$php_version-morvane.$f"
  rm "$deb/php-morvane-module.$f"
done
sed -i "1s/^morvane ([^)]*) [^;]*;/morvane ($version) $VERSION_CODENAME;/" "$deb/changelog"

echo "deb: building $version for Debian $release, PHP $php_version (log: $work/build.log)"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 build-dep -y -qq "$src" \
  >"$work/build-dep.log" 2>&1; then
  tail -20 "$work/build-dep.log" >&2
  echo "deb: could not install the build dependencies (apt-get build-dep): check the apt sources and the network ($work/build-dep.log)" >&2
  exit 1
fi
if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$cores ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -b -us -uc) >"$work/build.log" 2>&1; then
  tail -40 "$work/build.log" >&2
  echo "deb: dpkg-buildpackage failed ($work/build.log)" >&2
  exit 1
fi
if [ "${MRV_DEB_LINTIAN:-0}" = 1 ]; then
  mrv_need lintian
  # Errors fail the build; warnings are shown.
  if ! lintian --fail-on error --tag-display-limit 0 "$work"/*.changes; then
    echo "deb: lintian reports errors" >&2
    exit 1
  fi
  echo "deb: lintian: no errors"
fi
publish
(cd "$root/dist/deb" && find . -name '*.deb' | sort)
