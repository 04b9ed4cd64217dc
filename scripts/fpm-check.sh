#!/usr/bin/env bash
# Runs the PHP 8 module under Debian's php-fpm, the module loaded when the
# master starts (as a system-wide morvane.ini does) and three pools on unix
# sockets in a temporary folder, queried with cgi-fcgi:
#   cached  php_admin_value[morvane.sealed_key_cache] = 16: its workers show
#           "on, 16 entries, TTL 300 s" in the information block (the pool's
#           value applies after the module started; it used to be ignored);
#   plain   no setting: "off";
#   bad     a value that is not a number: "refused: ...".
# MORVANE_MODULE=path checks that module instead of the CMake build's.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
mrv_need fpm
build=$(mrv_dir default)
module=${MORVANE_MODULE:-$build/php8/morvane.so}
if [ -z "${MORVANE_MODULE:-}" ]; then
  mrv_configured default || { mrv_need build && mrv_configure default; }
  mrv_build default --target morvane_php8 >/dev/null
fi
# The php-fpm of the PHP the module was built for.
version=$(php-config --version | grep -o '^[0-9]*\.[0-9]*')
fpm=$(PATH=$PATH:/usr/sbin:/sbin command -v "php-fpm$version" || true)
[ -n "$fpm" ] || { echo "fpm-check: php-fpm$version not found" >&2; exit 1; }

tmp=$(mktemp -d)
fpm_pid=""
cleanup() {
  [ -n "$fpm_pid" ] && kill "$fpm_pid" 2>/dev/null && wait "$fpm_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
# The workers read the script and the test helpers as the pool's user.
chmod 0755 "$tmp"
cp "$root/ext/morvane/tests/common.inc" "$tmp/common.inc"
cat >"$tmp/info.php" <<'PHP'
<?php
require __DIR__ . '/common.inc';
echo 'ini=', ini_get('morvane.sealed_key_cache'), "\n";
echo 'row=', info_row('sealed-key cache'), "\n";
PHP

pool() {
  local name=$1 setting=$2
  cat <<INI
[$name]
listen = $tmp/$name.sock
pm = static
pm.max_children = 1
$setting
INI
}
{
  cat <<INI
[global]
error_log = $tmp/fpm.log
daemonize = no
INI
  pool cached "php_admin_value[morvane.sealed_key_cache] = 16"
  pool plain ""
  pool bad "php_admin_value[morvane.sealed_key_cache] = sixteen"
} >"$tmp/fpm.conf"

as_root=()
[ "$(id -u)" -ne 0 ] || as_root=(-R)
# -n: no php.ini or conf.d; the module is loaded by the master, before the
# pools' values apply.
"$fpm" -n -d "extension=$module" -y "$tmp/fpm.conf" -F "${as_root[@]}" \
  >"$tmp/fpm.out" 2>&1 &
fpm_pid=$!
for _ in $(seq 600); do
  [ -S "$tmp/cached.sock" ] && [ -S "$tmp/plain.sock" ] && [ -S "$tmp/bad.sock" ] && break
  kill -0 "$fpm_pid" 2>/dev/null || break
  sleep 0.1
done

query() {
  env -i SCRIPT_FILENAME="$tmp/info.php" REQUEST_METHOD=GET \
    cgi-fcgi -bind -connect "$tmp/$1.sock" 2>&1 | tr -d '\r'
}
status=0
expect() {
  local name=$1 ini=$2 row=$3 out
  # twice: the first request of the worker turns the cache on, the second
  # finds it as it was left
  for attempt in first second; do
    out=$(query "$name")
    if grep -qx "ini=$ini" <<<"$out" && grep -qx "row=$row" <<<"$out"; then
      echo "ok      pool $name, $attempt request: $row"
    else
      echo "FAILED  pool $name, $attempt request: wanted ini=$ini, row=$row; got:"
      while IFS= read -r l; do echo "    $l"; done <<<"$out"
      status=1
    fi
  done
}
expect cached 16 "on, 16 entries, TTL 300 s"
expect plain 0 "off"
expect bad sixteen "refused: morvane.sealed_key_cache=sixteen is not a number"
if [ "$status" -ne 0 ]; then
  echo "php-fpm's output and log:"
  cat "$tmp/fpm.out" "$tmp/fpm.log" 2>/dev/null | sed 's/^/    /'
  exit 1
fi
echo "fpm-check: a pool's php_admin_value sets the sealed-key cache of its workers"
