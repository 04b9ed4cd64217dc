#!/usr/bin/env bash
# Builds the PHP module with the host PHP's own tooling from an unpacked
# portable tree's ext/morvane against the tree's library, as its INSTALL
# tells an administrator to, and runs the repository's .phpt suite against
# it with no LD_LIBRARY_PATH:
#   phpize && ./configure --with-morvane=TREE && make
# Also checks that this PHP's phpize knew every macro config.m4 uses (none
# is left unexpanded in configure) and that the module finds the tree's
# library through its run path. Runs on the build machine and inside the
# roots of legacy-check.sh and phpize-root.sh, from a copy of the repository.
#
# Usage: phpize-check.sh TREE
set -euo pipefail
# shellcheck source=scripts/roots.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/roots.sh"
mrv_log_tag=phpize
tree=$(cd "$1" && pwd)
src=$root

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$tree/ext/morvane" "$work/ext"
cd "$work/ext"
mrv_log "PHP $(php-config --version) (API $(php-config --phpapi)), tree $tree"
phpize >"$work/phpize.log" 2>&1 || { cat "$work/phpize.log" >&2; mrv_die "phpize failed"; }
# A macro this phpize does not define stays in configure as its name.
if grep -nE '^[[:space:]]*(PHP|AC|AS|AX|LT)_[A-Z0-9_]+\(' configure >"$work/unexpanded"; then
  cat "$work/unexpanded" >&2
  mrv_die "configure holds macros this PHP's phpize does not define"
fi
./configure --with-morvane="$tree" >"$work/configure.log" 2>&1 ||
  { tail -20 "$work/configure.log" >&2; mrv_die "configure failed"; }
make -j"$(nproc)" >"$work/make.log" 2>&1 || { tail -30 "$work/make.log" >&2; mrv_die "make failed"; }
module=$work/ext/modules/morvane.so
# Warnings of the module's own source (PHP's headers are not ours).
if grep -E '^[^ ]*morvane\.cpp:[0-9]+:[0-9]+: warning' "$work/make.log"; then
  mrv_die "the module's source compiles with warnings"
fi
readelf -d "$module" | grep -E 'R(UN)?PATH' | grep -qF "$tree/lib" ||
  mrv_die "the module's run path does not name $tree/lib: $(readelf -d "$module" | grep -E 'R(UN)?PATH')"
ldd "$module" | grep -F libmorvane_api | grep -qF "$tree/lib/" ||
  mrv_die "the module does not find $tree/lib/libmorvane_api.so.0: $(ldd "$module" | grep -F morvane)"
mrv_log "built $(basename "$module"), run path $tree/lib"
# make install, into a scratch root: PHP's extension_dir under it.
make install INSTALL_ROOT="$work/root" >"$work/install.log" 2>&1 ||
  { tail -20 "$work/install.log" >&2; mrv_die "make install failed"; }
installed=$work/root$(php-config --extension-dir)/morvane.so
said=$(env -u LD_LIBRARY_PATH php -n -d extension="$installed" \
  -r 'echo morvane_error_string(MORVANE_ERR_BAD_SIGNATURE);') || true
[ "$said" = "the signature does not match the data" ] ||
  mrv_die "the installed module did not load: $said"
env -u LD_LIBRARY_PATH MORVANE_MODULE="$module" "$src/scripts/phpt.sh" >"$work/phpt.log" 2>&1 ||
  { tail -80 "$work/phpt.log" >&2; mrv_die "the .phpt suite failed"; }
mrv_log "$(grep '^phpt:' "$work/phpt.log")"
