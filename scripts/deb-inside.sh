#!/bin/sh
# Runs inside a bare Debian root, as root, for scripts/deb-check.sh: the
# runtime packages of /check/rev1 (laid out as dist/deb/) installed beside
# php-fpm and used, then its -dev package (dev/), all upgraded to those of
# /check/rev2, and purged. Prints "  ok  NAME" or "  FAIL  NAME" per check
# and exits non-zero when any failed.
set -u
C=/check
fails=0
apt_get() { apt-get -y -q -o Dpkg::Use-Pty=0 --no-install-recommends "$@"; }
check() {
  name=$1
  shift
  if "$@" >"$C/step.log" 2>&1; then
    echo "  ok    $name"
  else
    echo "  FAIL  $name"
    sed 's/^/        /' "$C/step.log" | tail -15
    fails=$((fails + 1))
  fi
}
packages=$(for f in "$C"/rev1/*.deb "$C"/rev1/dev/*.deb; do dpkg-deb -f "$f" Package; done | tr '\n' ' ')

apt_get update >/dev/null
# php-fpm first, so that installing the module must reach its trigger.
apt_get install php-fpm >/dev/null || { echo "  FAIL  install php-fpm"; exit 1; }
phpv=$(ls /etc/php)

install_rev1() {
  apt_get install "$C"/rev1/*.deb >"$C/install.out" 2>&1 || { cat "$C/install.out"; return 1; }
  cat "$C/install.out"
  # php-fpm's own trigger restarts it for the new module.
  grep -q "Processing triggers for php$phpv-fpm" "$C/install.out" || return 1
  # The runtime set alone: no development files, no debug symbols.
  extra=$(dpkg-query -W -f='${Package} ${Status}\n' 2>/dev/null |
    grep -E -e '-(dev|dbgsym) install ok' | grep morvane || true)
  [ -z "$extra" ] || { echo "installed beside the runtime set: $extra"; return 1; }
}
check "regression: apt-get install ./*.deb installs the runtime set alone (php-fpm's trigger runs)" install_rev1

ini_reference() { # the shipped ini names the reference where it is installed
  ini=/etc/php/$phpv/mods-available/morvane.ini
  doc=$(sed -n 's:^.*\(/usr/share/doc/[^ ]*\.md\).*$:\1:p' "$ini" | head -n 1)
  echo "the ini names: ${doc:-nothing}"
  [ -n "$doc" ] && [ -f "$doc" ] && ! grep -q 'docs/php\.md' "$ini"
}
check "regression: morvane.ini names the installed reference, not docs/php.md" ini_reference

enabled() { # the module is in every SAPI's conf.d and loaded without -d
  for sapi in cli fpm; do
    [ -L "/etc/php/$phpv/$sapi/conf.d/20-morvane.ini" ] || { echo "no $sapi link"; return 1; }
  done
  php -m | grep -qx morvane || { echo "php -m lacks morvane"; return 1; }
  "php-fpm$phpv" -m | grep -qx morvane || { echo "php-fpm -m lacks morvane"; return 1; }
}
check "php -m and php-fpm -m list morvane" enabled

quickstart() {
  out=$(cd "$C/examples" && php quickstart.php) || return 1
  echo "$out"
  echo "$out" | grep -qx 'valid: true' && echo "$out" | grep -qx 'decrypted: the vault code is 4711'
}
check "the quickstart with the system's own ini" quickstart

# The blocks of php.md marked <!-- fpm-setup -->, in order, less the list's
# indentation.
fpm_setup_blocks() {
  awk '/<!-- fpm-setup -->/ { want = 1; next }
    want && /^[[:space:]]*```sh$/ { want = 0; copy = 1; match($0, /^[[:space:]]*/); n = RLENGTH; next }
    copy && /^[[:space:]]*```$/ { copy = 0; next }
    copy { print substr($0, n + 1) }' "$C/php.md"
}

# php.md's PHP-FPM and nginx set-up run as pasted (the key and password of
# the demo), then a request through nginx to the page it sets up. The
# daemons run in a network namespace of their own, so that port 80 is this
# check's alone.
fpm_doc() {
  apt_get install curl iproute2 >/dev/null || return 1
  fpm_setup_blocks >/tmp/fpm-setup.sh
  [ "$(grep -c . /tmp/fpm-setup.sh)" -gt 20 ] || { echo "no fpm-setup blocks in php.md"; return 1; }
  d=$(mktemp -d)
  cp "$C/examples/demo-key.sealed" "$d/key.sealed"
  (cd "$d" && bash -e /tmp/fpm-setup.sh <"$C/examples/demo-password") || return 1
  # shellcheck disable=SC2016 # expanded by the shell in the namespace
  unshare --net sh -c '
    ip link set lo up && install -d /run/php && "php-fpm$1" && nginx || exit 1
    out=$(curl -s --retry 10 --retry-connrefused --retry-delay 1 \
      -H "Host: myapp.example" http://127.0.0.1/)
    echo "the page: $out"
    nginx -s stop
    kill "$(cat "/run/php/php$1-fpm.pid")"
    [ "$out" = signed ]' sh "$phpv"
}
check "php.md's PHP-FPM pool and nginx site, as pasted" fpm_doc

keytool() {
  morvane-keytool --help >/dev/null || return 1
  # The installed library's known answers, against the root's libcrypto.
  morvane-keytool selftest || return 1
  apt_get install man-db >/dev/null || return 1
  man -w morvane-keytool
}
check "morvane-keytool --help, selftest and man -w morvane-keytool" keytool

c_program() {
  apt_get install "$C"/rev1/dev/*.deb || return 1
  [ -f /usr/share/doc/libmorvane-api-dev/c.md ] || { echo "no c.md in the -dev package"; return 1; }
  apt_get install gcc libc6-dev pkg-config cmake make >/dev/null || return 1
  cd "$C/examples" || return 1
  # shellcheck disable=SC2046
  gcc -Wall -o /tmp/qs-pc quickstart.c $(pkg-config --cflags --libs morvane_api) || return 1
  /tmp/qs-pc demo-key.sealed demo-password demo-cert.der || return 1
  mkdir -p /tmp/cm && cat >/tmp/cm/CMakeLists.txt <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(qs C)
find_package(morvane REQUIRED)
add_executable(qs /check/examples/quickstart.c)
target_link_libraries(qs morvane::api)
EOF
  cmake -S /tmp/cm -B /tmp/cm/build >/dev/null && cmake --build /tmp/cm/build >/dev/null || return 1
  /tmp/cm/build/qs demo-key.sealed demo-password demo-cert.der
}
check "regression: the -dev package holds c.md; a C program with pkg-config and with find_package(morvane)" c_program

upgrade() {
  apt_get install "$C"/rev2/*.deb "$C"/rev2/dev/*.deb || return 1
  v=$(dpkg-query -W -f='${Version}' "php$phpv-morvane")
  echo "upgraded to $v"
  case "$v" in 0*-2~*) ;; *) return 1 ;; esac
  enabled
}
check "upgrade to a higher revision keeps the module enabled" upgrade

purge() {
  files=$(for f in "$C"/rev2/*.deb "$C"/rev2/dev/*.deb; do dpkg-deb -c "$f"; done | awk '{print $NF}' |
    sed 's:^\./:/:' | grep -v '/$')
  # shellcheck disable=SC2086
  apt_get purge $packages || return 1
  left=0
  for f in $files; do
    if [ -e "$f" ] || [ -L "$f" ]; then echo "left: $f"; left=1; fi
  done
  # and what PHP's maintainer helper recorded for the module
  found=$(find /etc/php /usr/lib/php /usr/share/doc /var/lib/php/modules -name '*morvane*' 2>/dev/null)
  [ -z "$found" ] || { echo "left: $found"; left=1; }
  [ "$left" -eq 0 ]
}
check "regression: apt-get purge leaves no file, no conf.d link, no *_by_maint state" purge

[ "$fails" -eq 0 ]
