#!/usr/bin/env bash
# Runs the portable tarball on a legacy host: a fresh root of the oldest
# release the tarball is proved on (.ci/where-it-runs.tsv: an older glibc and
# OpenSSL than the build machine's, libpthread and libdl still apart from
# libc), unpacked from its cached snapshot (scripts/roots.sh). Inside it, as
# root, with the root's own libcrypto preloaded and a hostile OPENSSL_CONF:
#   - the module's suite through the stand-in PHP 5.3 engine (both built the
#     portable way) and the engine's CLI front,
#   - the key tool's suite against the tarball's key tool,
#   - a C program built with the root's gcc and pkg-config against the
#     tarball's library,
# each once per hostile configuration. Then the PHP module built with the
# root's own PHP (the release's default PHP 7) by phpize against the unpacked
# tree, as INSTALL describes, and the .phpt suite against it without
# LD_LIBRARY_PATH (phpize-check.sh). Then the same run against the ordinary
# build's files (ORDINARY_BUILD_DIR, laid out as an install; the folder is
# only read) must fail, so the test is known to bite.
#
# Usage: legacy-check.sh TARBALL PORTABLE_BUILD_DIR [ORDINARY_BUILD_DIR]
set -euo pipefail
# shellcheck source=portable/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# debootstrap, mount and chroot need root.
mrv_as_root "$0" "$@"
tarball=$(readlink -f "$1")
pbuild=$(readlink -f "$2")
obuild=${3:-}

# ---- the root -------------------------------------------------------------------
legacy=$(mrv_legacy_release)
root_dir=$mrv_root/build/legacy-check
mrv_legacy_root "$root_dir"
trap 'mrv_root_drop "$root_dir"' EXIT
libcrypto_old=$(mrv_root_libcrypto "$root_dir")
if [ -z "$libcrypto_old" ] || [ ! -f "$root_dir$libcrypto_old" ]; then
  mrv_die "the Debian $legacy root's openssl loads no libcrypto"
fi

tree=/opt/morvane
checks=/opt/morvane-checks

# ---- what runs inside -----------------------------------------------------------
rm -rf "${root_dir:?}$checks"
mkdir -p "$root_dir$checks"
install -m 0755 "$pbuild/php53_tests" "$pbuild/engine53_tests" "$pbuild/morvane_keytool_tests" \
  "$pbuild/mrv53" "$root_dir$checks/"
install -m 0755 "$pbuild/php53_probe.so" "$root_dir$checks/php53_probe.so"
install -m 0644 "$mrv_root/portable/use_library.c" "$mrv_root/examples/demo-key.sealed" \
  "$mrv_root/examples/demo-cert.der" "$mrv_root/examples/demo-password" "$root_dir$checks/"
# Settings an OpenSSL 3 that read them would fail under.
install -m 0644 "$mrv_portable_dir/hostile-fips.cnf" "$mrv_portable_dir/hostile-provider.cnf" \
  "$root_dir$checks/"
# Both settings do bite an OpenSSL 3 that reads them (the build machine's).
for conf in hostile-fips hostile-provider; do
  if echo abc | OPENSSL_CONF=$root_dir$checks/$conf.cnf openssl sha1 >/dev/null 2>&1; then
    mrv_die "$conf.cnf does not disturb the build machine's OpenSSL 3: not a hostile setting"
  fi
done
# The openssl command is the suites' reference peer: it runs as the root's
# own OpenSSL, without the hostile settings meant for the tree. That older
# release writes traditional (PKCS#1) PEM keys by default and lacks the
# -traditional flag that the build machine's needs for them.
mkdir -p "$root_dir/usr/local/bin"
cat >"$root_dir/usr/local/bin/openssl" <<'SH'
#!/bin/sh
unset LD_PRELOAD OPENSSL_CONF
for a do shift; [ "$a" = -traditional ] || set -- "$@" "$a"; done
exec /usr/bin/openssl "$@"
SH
chmod 0755 "$root_dir/usr/local/bin/openssl"
cat >"$root_dir$checks/inside.sh" <<SH
#!/bin/sh
# Runs in the legacy root, as root.
T=$tree
C=$checks
SH
cat >>"$root_dir$checks/inside.sh" <<'SH'
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root TMPDIR=/tmp LC_ALL=C
# As an operator would set it for the library (the portable files need it not).
export LD_LIBRARY_PATH=$T/lib
fails=0
step() {
  name=$1
  shift
  if "$@" >"$C/log" 2>&1; then
    echo "  pass  $name"
  else
    echo "  FAIL  $name"
    grep -v '^\[ *\(OK\|RUN\) *\]' "$C/log" | tail -6 | sed 's/^/          /'
    fails=$((fails + 1))
  fi
}
c_program() {
  PKG_CONFIG_PATH=$T/lib/pkgconfig
  export PKG_CONFIG_PATH
  flags=$(pkg-config --cflags --libs morvane_api) || return 1
  # shellcheck disable=SC2086
  gcc -Wall -rdynamic -o "$C/use_library" "$C/use_library.c" $flags -ldl || return 1
  [ -f "$C/odd-oid.der" ] || openssl req -x509 -newkey rsa:1024 -nodes -keyout "$C/odd.key" \
    -subj "/1.3.6.1.4.1.55555.1=odd/CN=morvane" -days 1 -outform DER -out "$C/odd-oid.der" || return 1
  LD_LIBRARY_PATH=$T/lib "$C/use_library" "$C/demo-key.sealed" "$C/demo-cert.der" "$C/demo-password" \
    "$C/odd-oid.der"
}
mrv53_call() {
  out=$("$C/mrv53" base64enc s:abc) || return 1
  echo "$out"
  echo "$out" | grep -q '"YWJj"'
}
echo "  $(ldd --version | sed -n 1p); preloaded: $(basename "$LD_PRELOAD_LIB")"
# What the dynamic linker of this root misses, file by file.
for f in "$T"/php53/*.so "$T"/lib/*.so.* "$T"/bin/*; do
  [ -f "$f" ] || continue
  ldd "$f" 2>&1 | grep 'not found' | sort -u | sed "s|^[[:space:]]*|  ldd ${f#$T/}: |"
done
for conf in hostile-fips hostile-provider; do
  export LD_PRELOAD=$LD_PRELOAD_LIB OPENSSL_CONF=$C/$conf.cnf
  # Objects the test program registers (OBJ_create) live in its own
  # libcrypto, not in the module's private copy: the registered-name tests
  # cover a fault the self-contained module cannot have.
  step "$conf: module suite (stand-in engine)" "$C/php53_tests" --gtest_brief=1 \
    --gtest_filter='-*RegisteredSlashName*:*GetCertIdRegistered*'
  step "$conf: engine suite (probe module)" "$C/engine53_tests" --gtest_brief=1
  step "$conf: mrv53 base64enc" mrv53_call
  step "$conf: key tool suite" "$C/morvane_keytool_tests" --gtest_brief=1
  step "$conf: C program (gcc + pkg-config)" c_program
  unset LD_PRELOAD OPENSSL_CONF
done
exit $fails
SH
chmod 0755 "$root_dir$checks/inside.sh"

run_inside() {  # run_inside LABEL: the tree at $root_dir$tree is in place
  mrv_log "Debian $legacy root: $1"
  mrv_root_run "$root_dir" "LD_PRELOAD_LIB=$libcrypto_old /bin/sh $checks/inside.sh"
}

# ---- the portable tree: must pass ---------------------------------------------------
rm -rf "${root_dir:?}$tree"
mkdir -p "$root_dir$tree"
tar -xzf "$tarball" -C "$root_dir$tree" --strip-components=1
(cd "$root_dir$tree" && sha256sum --quiet -c SHA256SUMS) || mrv_die "SHA256SUMS of the unpacked tree do not match"
if ! run_inside "portable tarball $(basename "$tarball")"; then
  mrv_die "the portable tarball failed on the Debian $legacy root"
fi
mrv_log "Debian $legacy root: the PHP module by phpize on the unpacked tree"
mrv_phpize_check_in_root "$root_dir" "$tree" "$checks/src" ||
  mrv_die "the phpize build on the portable tree failed on the Debian $legacy root"

# ---- the ordinary build: must fail -----------------------------------------------
if [ -n "$obuild" ]; then
  obuild=$(readlink -f "$obuild")
  # The ordinary build's files where an install into the prefix TREE puts
  # them, copied from its folder (which stays as it is: other steps use it
  # meanwhile): the library, the key tool, the 5.3 module, the header and
  # morvane_api.pc for that prefix.
  rm -rf "${root_dir:?}$tree"
  mkdir -p "$root_dir$tree/lib/pkgconfig" "$root_dir$tree/include" "$root_dir$tree/bin" \
    "$root_dir$tree/php53"
  lib=$(find "$obuild" -name 'libmorvane_api.so.*.*' -type f -print -quit)
  [ -n "$lib" ] || mrv_die "no libmorvane_api.so in $obuild: build it first (scripts/build.sh)"
  cp -P "$(dirname "$lib")"/libmorvane_api.so* "$root_dir$tree/lib/"
  keytool=$(find "$obuild" -name morvane-keytool -type f -print -quit)
  [ -n "$keytool" ] || mrv_die "no morvane-keytool in $obuild"
  install -m 0755 "$keytool" "$root_dir$tree/bin/"
  [ -f "$obuild/php53/morvane.so" ] || mrv_die "no php53/morvane.so in $obuild"
  install -m 0755 "$obuild/php53/morvane.so" "$root_dir$tree/php53/morvane.so"
  install -m 0644 "$mrv_root/api/morvane_api.h" "$root_dir$tree/include/"
  version=$(sed -n 's/^project(morvane VERSION \([0-9.]*\).*/\1/p' "$mrv_root/CMakeLists.txt")
  sed -e "s|@CMAKE_INSTALL_PREFIX@|$tree|" -e 's|@CMAKE_INSTALL_LIBDIR@|lib|' \
    -e 's|@CMAKE_INSTALL_INCLUDEDIR@|include|' -e "s|@PROJECT_VERSION@|$version|" \
    "$mrv_root/api/morvane_api.pc.in" >"$root_dir$tree/lib/pkgconfig/morvane_api.pc"
  # A negative check: its FAIL lines go to a log, and its failure is the
  # expected result.
  neg_log=${MRV_LOG_DIR:-$mrv_cache}/legacy-ordinary-build.log
  if run_inside "the ordinary build ($obuild), which must fail there" >"$neg_log" 2>&1; then
    cat "$neg_log" >&2
    mrv_die "the ordinary build passed the legacy-host test: the test does not bite"
  fi
  mrv_log "expected failure: ok (the ordinary build fails $(grep -c 'FAIL ' "$neg_log") of the checks on the Debian $legacy root, $(grep -c 'not found' "$neg_log") missing libraries or versions; log: $neg_log)"
fi
mrv_log "Debian $legacy root: the portable tarball passed"
