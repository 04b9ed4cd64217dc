#!/usr/bin/env bash
# The portable tarball's PHP 5.3 module in the real PHP 5.3.29 engine on a
# legacy host: a fresh root of the oldest release the tarball is proved on,
# as legacy-check.sh makes it (.ci/where-it-runs.tsv; scripts/roots.sh), with
# the root's own libcrypto preloaded into every engine process (as a PHP 5.3
# with ext/openssl or curl has it loaded) and each hostile OPENSSL_CONF. The
# .phpt suite runs with the engine's own run-tests.php.
#
# The engine is built inside the root with the root's gcc and make (one
# built on this machine needs a newer glibc than the root's) and cached by
# its source archive's SHA-256 (scripts/php53-engine.sh). Where that archive
# is absent, says so in one line and exits with 77 (skipped).
#
# Usage: legacy-php53.sh [TARBALL]   (default: scripts/portable.sh makes it)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/../scripts/php53-engine.sh" archive >/dev/null || exit 77  # skipped: it said why
# shellcheck source=portable/common.sh
source "$here/common.sh"
# debootstrap, mount and chroot need root.
mrv_as_root "$0" "$@"
# (with the check programs, as portable/check.sh builds it: the build folder
# stays as it is, and of two runs at once one builds, the other waits; at a
# lower priority, as it runs beside the steps in line)
tarball=$(readlink -f "${1:-$(PORTABLE_CHECKS=1 nice -n 10 "$mrv_root/scripts/portable.sh")}")

legacy=$(mrv_legacy_release)
root_dir=$mrv_root/build/legacy-php53
mrv_legacy_root "$root_dir"
trap 'mrv_root_drop "$root_dir"' EXIT
libcrypto_old=$(mrv_root_libcrypto "$root_dir")
if [ -z "$libcrypto_old" ] || [ ! -f "$root_dir$libcrypto_old" ]; then
  mrv_die "the Debian $legacy root's openssl loads no libcrypto"
fi
checks=/opt/morvane-php53
engine=$("$mrv_root/scripts/php53-engine.sh" build "$root_dir")

mkdir -p "$root_dir$checks/tree"
tar -xzf "$tarball" -C "$root_dir$checks/tree" --strip-components=1
(cd "$root_dir$checks/tree" && sha256sum --quiet -c SHA256SUMS) ||
  mrv_die "SHA256SUMS of the unpacked tree do not match"
cp -r "$mrv_root/ext/morvane/tests" "$root_dir$checks/tests"
install -m 0755 "$mrv_root/scripts/run-phpt53.sh" "$root_dir$checks/"
install -m 0644 "$mrv_portable_dir/hostile-fips.cnf" "$mrv_portable_dir/hostile-provider.cnf" \
  "$root_dir$checks/"

cat >"$root_dir$checks/inside.sh" <<SH
#!/bin/sh
# Runs in the legacy root, as root.
C=$checks E=$engine L=$libcrypto_old
SH
cat >>"$root_dir$checks/inside.sh" <<'SH'
set -eu
export PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/root TMPDIR=/tmp LC_ALL=C
module=$C/tree/php53/morvane.so
echo "  $(ldd --version | sed -n 1p); $("$E/bin/php" -n -v | sed -n 1p | cut -d' ' -f1-3)"
fails=0
for conf in hostile-fips hostile-provider; do
  # The engine as run-tests.php starts it, every time: the root's libcrypto
  # preloaded, the hostile settings in its environment.
  printf '#!/bin/sh\nLD_PRELOAD=%s OPENSSL_CONF=%s exec %s "$@"\n' \
    "$L" "$C/$conf.cnf" "$E/bin/php" >"$C/php"
  chmod 0755 "$C/php"
  # Both OpenSSLs are in the process, the module's own beside 1.1.
  maps=$("$C/php" -n -d "extension=$module" -r 'echo file_get_contents("/proc/self/maps");')
  if ! printf '%s\n' "$maps" | grep -qF "/${L##*/}" ||
    ! "$C/php" -n -d "extension=$module" -r 'exit(extension_loaded("morvane") ? 0 : 1);'; then
    echo "  FAIL  $conf: the engine did not run with $L preloaded and the module loaded"
    fails=$((fails + 1))
    continue
  fi
  echo "  $conf (${L##*/} preloaded):"
  if "$C/run-phpt53.sh" "$C/php" "$E/run-tests.php" "$module" "$C/tests"; then
    echo "  pass  $conf: .phpt suite (PHP 5.3.29)"
  else
    echo "  FAIL  $conf: .phpt suite (PHP 5.3.29)"
    fails=$((fails + 1))
  fi
done
exit $fails
SH
mrv_log "Debian $legacy root: $(basename "$tarball")'s PHP 5.3 module in PHP 5.3.29"
mrv_root_run "$root_dir" "/bin/sh $checks/inside.sh" ||
  mrv_die "the portable PHP 5.3 module failed in the real PHP 5.3 engine on the Debian $legacy root"
mrv_log "Debian $legacy root: the portable PHP 5.3 module passed in PHP 5.3.29"
