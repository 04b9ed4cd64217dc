#!/usr/bin/env bash
# Runs the portable tarball on a legacy host: a Debian 11 root (glibc 2.31,
# OpenSSL 1.1, libpthread and libdl still apart from libc) made with
# debootstrap and cached under the portable cache. Inside it, as root, with
# the root's libcrypto.so.1.1 preloaded and a hostile OPENSSL_CONF:
#   - the module's suite through the stand-in PHP 5.3 engine (both built the
#     portable way) and the engine's CLI front,
#   - the key tool's suite against the tarball's key tool,
#   - a C program built with the root's gcc and pkg-config against the
#     tarball's library,
# each once per hostile configuration. Then the PHP module built with the
# root's own PHP (Debian 11's default, 7.4) by phpize against the unpacked
# tree, as INSTALL describes, and the .phpt suite against it without
# LD_LIBRARY_PATH (phpize-check.sh). Then the same run against the ordinary
# build (BUILD_DIR, installed with cmake --install) must fail, so the test is
# known to bite.
#
# Usage: debian11-check.sh TARBALL PORTABLE_BUILD_DIR [ORDINARY_BUILD_DIR]
set -euo pipefail
# debootstrap, mount and chroot need root.
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=XDG_CACHE_HOME,HOME,MRV_PORTABLE_CACHE "$0" "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
tarball=$(readlink -f "$1")
pbuild=$(readlink -f "$2")
obuild=${3:-}

# ---- the root -------------------------------------------------------------------
root_dir=$(mrv_debian11_root)
# PHP from the root's archive, its default version (php-cli, php-dev), and
# what phpize builds need.
php_packages="php-cli php-dev g++ make"
if [ "$(cat "$root_dir/.php-complete" 2>/dev/null)" != "$php_packages" ]; then
  mrv_log "installing $php_packages in the Debian 11 root"
  chroot "$root_dir" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin DEBIAN_FRONTEND=noninteractive \
    sh -c "apt-get update -qq && apt-get install -y -qq --no-install-recommends $php_packages" \
    >"$mrv_cache/debian11-php.log" 2>&1 ||
    { tail -20 "$mrv_cache/debian11-php.log" >&2
      mrv_die "installing $php_packages in the Debian 11 root failed: check the network, the proxy and the root's apt sources ($root_dir/etc/apt/sources.list); log: $mrv_cache/debian11-php.log"; }
  printf '%s' "$php_packages" >"$root_dir/.php-complete"
fi
libcrypto11=/usr/lib/x86_64-linux-gnu/libcrypto.so.1.1
[ -f "$root_dir$libcrypto11" ] || mrv_die "the Debian 11 root has no $libcrypto11"

tree=/opt/morvane
checks=/opt/morvane-checks
mounted=
cleanup() {
  if [ -n "$mounted" ]; then umount "$root_dir/proc" 2>/dev/null || true; fi
  rm -rf "${root_dir:?}$tree" "${root_dir:?}$checks"
}
trap cleanup EXIT
if ! mountpoint -q "$root_dir/proc"; then
  mount -t proc proc "$root_dir/proc" && mounted=1
fi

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
# own OpenSSL 1.1, without the hostile settings meant for the tree. 1.1
# writes traditional (PKCS#1) PEM keys by default and lacks the
# -traditional flag that 3.0 needs for them.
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
# Runs in the Debian 11 root, as root.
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
  mrv_log "Debian 11 root: $1"
  chroot "$root_dir" /usr/bin/env -i LD_PRELOAD_LIB=$libcrypto11 /bin/sh "$checks/inside.sh"
}

# ---- the portable tree: must pass ---------------------------------------------------
rm -rf "${root_dir:?}$tree"
mkdir -p "$root_dir$tree"
tar -xzf "$tarball" -C "$root_dir$tree" --strip-components=1
(cd "$root_dir$tree" && sha256sum --quiet -c SHA256SUMS) || mrv_die "SHA256SUMS of the unpacked tree do not match"
if ! run_inside "portable tarball $(basename "$tarball")"; then
  mrv_die "the portable tarball failed on the Debian 11 root"
fi
mrv_log "Debian 11 root: the PHP module by phpize on the unpacked tree"
mrv_phpize_check_in_root "$root_dir" "$tree" "$checks/src" ||
  mrv_die "the phpize build on the portable tree failed on the Debian 11 root"

# ---- the ordinary build: must fail -----------------------------------------------
if [ -n "$obuild" ]; then
  stage=$(mktemp -d)
  # The 5.3 module is installed too (into php53/ under the prefix).
  # (The install rule sets its RUNPATH; the relink leaves room for it.)
  cmake -DMRV_PHP53_INSTALL_DIR=php53 "$obuild" >/dev/null
  cmake --build "$obuild" --target morvane_php53 >/dev/null
  DESTDIR=$stage cmake --install "$obuild" --prefix "$tree" >/dev/null
  cmake -DMRV_PHP53_INSTALL_DIR= "$obuild" >/dev/null  # the build as it was
  rm -rf "${root_dir:?}$tree"
  mkdir -p "$root_dir$tree/php53"
  cp -a "$stage$tree/." "$root_dir$tree/"
  if [ ! -f "$root_dir$tree/php53/morvane.so" ]; then
    cp "$obuild/php53/morvane.so" "$root_dir$tree/php53/morvane.so"
  fi
  # Its morvane_api.pc names the configure-time prefix: point it here.
  for pc in "$root_dir$tree"/lib*/pkgconfig/morvane_api.pc "$root_dir$tree"/lib/*/pkgconfig/morvane_api.pc; do
    [ -f "$pc" ] || continue
    sed -i "s|^prefix=.*|prefix=$tree|" "$pc"
    mkdir -p "$root_dir$tree/lib/pkgconfig"
    [ "$pc" = "$root_dir$tree/lib/pkgconfig/morvane_api.pc" ] || cp "$pc" "$root_dir$tree/lib/pkgconfig/"
  done
  rm -rf "$stage"
  # A negative check: its FAIL lines go to a log, and its failure is the
  # expected result.
  neg_log=${MRV_LOG_DIR:-$mrv_cache}/debian11-ordinary-build.log
  if run_inside "the ordinary build ($obuild), which must fail there" >"$neg_log" 2>&1; then
    cat "$neg_log" >&2
    mrv_die "the ordinary build passed the legacy-host test: the test does not bite"
  fi
  mrv_log "expected failure: ok (the ordinary build fails $(grep -c 'FAIL ' "$neg_log") of the checks on the Debian 11 root, $(grep -c 'not found' "$neg_log") missing libraries or versions; log: $neg_log)"
fi
mrv_log "Debian 11 root: the portable tarball passed"
