#!/usr/bin/env bash
# The portable build's checks (one step of scripts/test.sh):
#   1. scripts/portable.sh builds the tarball and the legacy-host test programs;
#   2. elf-audit.sh --portable on every ELF file of the unpacked tarball, the
#      library's exports compared with the ordinary build's;
#   3. a C program against the unpacked library, with this machine's
#      libcrypto.so.3 preloaded and each hostile OPENSSL_CONF (which stops
#      that libcrypto, not ours); this machine's PHP module built by phpize
#      against the unpacked tree, and its .phpt suite (phpize-check.sh), the
#      same with the other current Debian release's PHP in a root of it
#      (phpize-root.sh);
#      elf-audit.sh --hardening on the ordinary build's shipped files;
#   4. legacy-check.sh: the tarball on the legacy release's root, and the
#      ordinary build failing there;
#   5. a second build from a copy of the tree in another folder gives a
#      byte-identical tarball.
# The ordinary build is ${BUILD_DIR:-build/default}, already built.
set -euo pipefail
# shellcheck source=portable/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root=$mrv_root
obuild=${BUILD_DIR:-$root/build/default}
pbuild=${PORTABLE_BUILD_DIR:-$root/build/portable}
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(mrv_source_date_epoch)
start=$SECONDS

# The builds run at a lower priority: this check runs beside the steps in
# line, which wait on the processor alone.
tarball=$(PORTABLE_CHECKS=1 PORTABLE_BUILD_DIR=$pbuild nice -n 10 "$root/scripts/portable.sh")
mrv_log "built in $((SECONDS - start)) s"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mrv_log "ELF audit of $(basename "$tarball")"
mkdir -p "$tmp/unpacked"
tar -xzf "$tarball" -C "$tmp/unpacked"
# What a PHP 5.3 administrator reads there: the reference, the key tool's
# manual, the licence, and an ini with no setting the 5.3 module lacks.
unpacked=$tmp/unpacked/$(basename "$tarball" .tar.gz)
for f in INSTALL LICENSE NOTICE docs/php.md man/man1/morvane-keytool.1 php53/morvane.ini; do
  [ -s "$unpacked/$f" ] || mrv_die "the tarball lacks $f"
done
! grep -q 'sealed_key_cache' "$unpacked/php53/morvane.ini" ||
  mrv_die "the tarball's morvane.ini offers settings the PHP 5.3 module does not have"
ordinary_lib=$(find "$obuild" -name libmorvane_api.so -print -quit)
[ -n "$ordinary_lib" ] || mrv_die "no libmorvane_api.so in $obuild to compare the exports with"
"$mrv_portable_dir/elf-audit.sh" --portable \
  --engine-header "$root/include/php53/engine53.h" \
  --exports-like "$ordinary_lib" "$tmp/unpacked"

# The audit bites: the ordinary library fails it for what it needs.
if "$mrv_portable_dir/elf-audit.sh" --portable "$ordinary_lib" >"$tmp/ordinary-audit.log"; then
  mrv_die "the ELF audit passes the ordinary library: it does not bite"
fi
if ! grep -q 'needs libcrypto.so.3' "$tmp/ordinary-audit.log" ||
  ! grep -Eq 'needs GLIBC_2\.(1[3-9]|[2-9][0-9])' "$tmp/ordinary-audit.log"; then
  cat "$tmp/ordinary-audit.log"
  mrv_die "the ELF audit missed the ordinary library's libcrypto.so.3 or glibc versions"
fi
mrv_log "expected failure: ok (the ordinary library fails the audit with $(grep -c '^FAIL' "$tmp/ordinary-audit.log") findings)"

# On this machine too, beside its own OpenSSL 3 preloaded, under each
# hostile configuration: the C program against the unpacked library.
mrv_log "the unpacked library beside this machine's libcrypto.so.3"
mrv_need portable-checks
openssl req -x509 -newkey rsa:1024 -nodes -keyout "$tmp/odd.key" -days 1 -outform DER \
  -subj "/1.3.6.1.4.1.55555.1=odd/CN=morvane" -out "$tmp/odd-oid.der" 2>/dev/null
lib=$tmp/unpacked/$(basename "$tarball" .tar.gz)/lib
# shellcheck disable=SC2046
gcc -Wall -Wextra -rdynamic -o "$tmp/use_library" "$mrv_portable_dir/use_library.c" \
  $(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --cflags --libs morvane_api) -ldl
host_crypto=$(ldconfig -p | sed -n 's/.*libcrypto.so.3 (libc6,x86-64) => //p' | sed -n 1p)
for conf in hostile-fips hostile-provider; do
  LD_PRELOAD=$host_crypto OPENSSL_CONF=$mrv_portable_dir/$conf.cnf LD_LIBRARY_PATH=$lib \
    "$tmp/use_library" "$root/examples/demo-key.sealed" "$root/examples/demo-cert.der" \
    "$root/examples/demo-password" "$tmp/odd-oid.der" ||
    mrv_die "the unpacked library failed beside $host_crypto under $conf.cnf"
done

# This machine's PHP builds the module with phpize against the unpacked
# tree, which it then loads without LD_LIBRARY_PATH.
"$mrv_portable_dir/phpize-check.sh" "$lib/.."
grep -qF "php53/morvane.so is for PHP 5.3 only; for PHP 7 and 8, build the module as below" "$lib/../INSTALL" ||
  mrv_die "INSTALL does not tell PHP 7 and 8 hosts to build the module"
# The other current Debian release's PHP too, in a fresh root of it.
t=$SECONDS
"$mrv_portable_dir/phpize-root.sh" "$tarball"
mrv_log "the other Debian release's PHP in $((SECONDS - t)) s"

mrv_log "hardening of the ordinary build"
mapfile -t shipped < <(find "$obuild" \( -name 'libmorvane_api.so.*.*' -o -name morvane-keytool \
  -o -path '*/php53/morvane.so' -o -path '*/php8/morvane.so' \) -type f | LC_ALL=C sort)
"$mrv_portable_dir/elf-audit.sh" --hardening "${shipped[@]}"

t=$SECONDS
"$mrv_portable_dir/legacy-check.sh" "$tarball" "$pbuild" "$obuild"
mrv_log "legacy root checks in $((SECONDS - t)) s"

mrv_log "reproducibility: a second build in another folder"
t=$SECONDS
copy=$tmp/second/copy-of-the-tree
mrv_copy_tree "$copy"
second=$(PORTABLE_BUILD_DIR=$copy/build/portable PORTABLE_DIST_DIR=$copy/dist nice -n 10 "$copy/scripts/portable.sh")
if cmp -s "$tarball" "$second"; then
  mrv_log "the two tarballs are byte-identical ($(sha256sum <"$tarball" | cut -c1-16)...; $((SECONDS - t)) s)"
else
  mkdir -p "$tmp/a" "$tmp/b"
  tar -xzf "$tarball" -C "$tmp/a"
  tar -xzf "$second" -C "$tmp/b"
  diff -r "$tmp/a" "$tmp/b" || true
  mrv_die "two builds of the same tree differ: $tarball, $second"
fi

top=$(basename "$tarball" .tar.gz)
mrv_log "sizes (bytes): tarball $(stat -c %s "$tarball"), php53/morvane.so $(stat -c %s "$tmp/unpacked/$top/php53/morvane.so"), lib/libmorvane_api.so.0 $(stat -c %s "$tmp/unpacked/$top/lib/libmorvane_api.so.0"), bin/morvane-keytool $(stat -c %s "$tmp/unpacked/$top/bin/morvane-keytool")"
mrv_log "portable checks passed in $((SECONDS - start)) s"
