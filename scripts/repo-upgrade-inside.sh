#!/bin/sh
# Runs inside a bare Debian root, as root, for scripts/repo-upgrade-check.sh,
# one phase per call:
#   prepare         Debian's PHP (CLI, CGI, FPM) and cgi-fcgi
#   install CODENAME
#                   the project's repository as a user adds it (the key in
#                   /etc/apt/keyrings, a source line signed-by= it; here a
#                   file: source at /check/apt), apt-get install php-morvane
#                   morvane-keytool, the module used; a key sealed and what
#                   it signs and encrypts kept in /check/state
#   upgrade FROM TO the release upgrade of Debian's release notes: the
#                   sources switched with sed, apt-get update, upgrade
#                   --without-new-pkgs, full-upgrade
#   after           the module for the new PHP in every SAPI, used; what was
#                   kept before checked; local settings copied from
#                   /etc/php/OLD as the README says
#   cleanup         what the old release left removed as the README says
#                   (autoremove, purge of obsolete packages and of removed
#                   ones' settings, /etc/php/OLD), the module still in use
# Prints "  ok  NAME" or "  FAIL  NAME" per check and exits non-zero when any
# failed. The PHP version is always the machine's: `php`'s, and the one
# php-morvane depends on.
set -u
C=/check
S=$C/state
fails=0
export DEBIAN_FRONTEND=noninteractive
apt_get() {
  apt-get -y -q -o Dpkg::Use-Pty=0 --no-install-recommends \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "$@"
}
check() {
  name=$1
  shift
  if "$@" >"$C/step.log" 2>&1; then
    echo "  ok    $name"
  else
    echo "  FAIL  $name"
    sed 's/^/        /' "$C/step.log" | tail -25
    fails=$((fails + 1))
  fi
}
php_version() { php -r 'echo PHP_MAJOR_VERSION, ".", PHP_MINOR_VERSION;'; }

# The module for PHP V in every SAPI installed: a conf.d link, phpquery's
# state, and the SAPI's own ini loading it.
enabled_everywhere() {
  v=$1
  sapis=$(phpquery -S -v "$v")
  [ -n "$sapis" ] || { echo "no SAPI of PHP $v"; return 1; }
  for sapi in $sapis; do
    [ -L "/etc/php/$v/$sapi/conf.d/20-morvane.ini" ] || { echo "PHP $v $sapi: no conf.d link"; return 1; }
    phpquery -v "$v" -s "$sapi" -m morvane || return 1
  done
  echo "PHP $v: enabled for $(echo "$sapis" | tr '\n' ' ')"
  "php$v" -m | grep -qx morvane || { echo "php$v -m lacks morvane"; return 1; }
  "php-cgi$v" -m | grep -qx morvane || { echo "php-cgi$v -m lacks morvane"; return 1; }
  "php-fpm$v" -m | grep -qx morvane || { echo "php-fpm$v -m lacks morvane"; return 1; }
}

quickstart() {
  out=$(cd "$C/examples" && php quickstart.php) || { echo "$out"; return 1; }
  echo "$out"
  echo "$out" | grep -qx 'valid: true' && echo "$out" | grep -qx 'decrypted: the vault code is 4711'
}

# A page served by php-fpm of PHP V, through the FPM SAPI's own ini: the
# kept results checked (or, with save, nothing but the module's presence).
fpm_page() {
  v=$1
  d=/tmp/fpm
  rm -rf "$d"
  mkdir -p "$d"
  chmod 0755 "$d"
  cat >"$d/fpm.conf" <<EOF
[global]
error_log = $d/fpm.log
daemonize = no
[page]
user = www-data
group = www-data
listen = $d/sock
pm = static
pm.max_children = 1
EOF
  "php-fpm$v" -F -y "$d/fpm.conf" &
  pid=$!
  i=0
  while [ ! -S "$d/sock" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
  page=$(MRV_STATE_MODE=check MRV_STATE_DIR=$S SCRIPT_FILENAME=$C/upgrade-state.php \
    REQUEST_METHOD=GET QUERY_STRING='' cgi-fcgi -bind -connect "$d/sock" 2>&1)
  kill "$pid"
  wait "$pid"
  echo "$page"
  cat "$d/fpm.log"
  echo "$page" | grep -q '^[0-9]* ok, 0 failed' && ! echo "$page" | grep -q '^FAIL'
}

phase_prepare() {
  # Services installed here must not start: they would outlive the root.
  rc=0
  /usr/sbin/policy-rc.d php-fpm start >/dev/null 2>&1 || rc=$?
  if [ "$rc" != 101 ]; then
    echo "  FAIL  no policy-rc.d that refuses services"
    exit 1
  fi
  apt_get update >/dev/null
  check "Debian's php-cli, php-cgi, php-fpm" apt_get install php-cli php-cgi php-fpm libfcgi-bin
}

phase_install() {
  codename=$1
  add_repository() {
    # The two lines of the README, with a file: URL in place of https:.
    cp "$C/apt/morvane-archive-keyring.gpg" /etc/apt/keyrings/morvane.gpg
    echo "deb [signed-by=/etc/apt/keyrings/morvane.gpg] file:$C/apt $codename main" \
      >/etc/apt/sources.list.d/morvane.list
    apt_get update 2>&1 | tee "$C/update.out"
    ! grep -E '^(W|E|Err):' "$C/update.out"
  }
  check "the repository's key and source line; apt-get update verifies it" add_repository
  check "apt-get install php-morvane morvane-keytool" apt_get install php-morvane morvane-keytool
  v=$(php_version)
  echo "  (PHP $v; php-morvane depends on $(dpkg-query -W -f='${Depends}' php-morvane))"
  check "the module enabled for PHP $v in every SAPI" enabled_everywhere "$v"
  check "the quickstart with the CLI's own ini" quickstart
  make_state() {
    rm -rf "$S"
    mkdir -p "$S"
    cp "$C/examples/demo-key.sealed" "$C/examples/demo-cert.der" "$C/examples/demo-password" "$S/"
    head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$S/password"
    morvane-keytool genkey --bits 2048 --out "$S/key.sealed" --password-file "$S/password" &&
      morvane-keytool selfsign --key "$S/key.sealed" --password-file "$S/password" \
        --subject /C=AA/O=Upgrade/CN=before --out "$S/key.der" &&
      php "$C/upgrade-state.php" save "$S" || return 1
    # The pool's user reads them, as an application's would.
    chgrp -R www-data "$S" && chmod 0750 "$S" && chmod 0640 "$S"/*
  }
  check "a key sealed by morvane-keytool; signatures and ciphertexts kept" make_state
  check "a page served by php-fpm$v (its own ini) checks them" fpm_page "$v"
  local_settings() {
    for sapi in cli fpm; do
      printf 'morvane.sealed_key_cache = 16\n' >"/etc/php/$v/$sapi/conf.d/99-morvane-local.ini"
    done
    setting_is "$v" 16
  }
  check "local settings in conf.d/99-morvane-local.ini of the CLI and FPM" local_settings
  echo "$v" >"$C/old-php"
}

# The sealed-key cache's setting as PHP V's CLI and FPM read it: VALUE.
setting_is() {
  cli=$("php$1" -r 'echo ini_get("morvane.sealed_key_cache");')
  fpm=$("php-fpm$1" -i | sed -n 's/^morvane.sealed_key_cache => \([^ ]*\) .*/\1/p')
  echo "PHP $1: the CLI reads ${cli:-nothing}, FPM ${fpm:-nothing}"
  [ "$cli" = "$2" ] && [ "$fpm" = "$2" ]
}

phase_upgrade() {
  from=$1 to=$2
  # As Debian's release notes say: every source of the old release, the
  # project's among them, switched to the new one.
  switch() {
    sed -i "s/$from/$to/g" /etc/apt/sources.list /etc/apt/sources.list.d/*.list &&
      cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list &&
      apt_get update
  }
  check "sources switched with sed s/$from/$to/; apt-get update" switch
  check "apt-get upgrade --without-new-pkgs" apt_get upgrade --without-new-pkgs
  full() {
    rc=0
    apt_get full-upgrade >"$C/full-upgrade.out" 2>&1 || rc=$?
    cat "$C/full-upgrade.out"
    [ "$rc" -eq 0 ]
  }
  check "apt-get full-upgrade" full
  grep -E '^(Removing|Unpacking|Setting up) [^ ]*morvane' "$C/full-upgrade.out" | sed 's/^/  (/; s/$/)/'
}

phase_after() {
  old=$(cat "$C/old-php")
  v=$(php_version)
  dep=$(dpkg-query -W -f='${Depends}' php-morvane)
  new_module() {
    echo "PHP $old before, $v now; php-morvane $(dpkg-query -W -f='${Version}' php-morvane) depends on $dep"
    [ "$v" != "$old" ] && [ "$dep" = "php$v-morvane" ] &&
      dpkg-query -W -f='${Status}\n' "php$v-morvane" | grep -q 'install ok installed'
  }
  # Installed from files, full-upgrade removed php-morvane and the module with
  # the old PHP; through the repository both must follow the new release.
  check "regression: full-upgrade keeps php-morvane, now with the new release's module" new_module
  check "the module enabled for PHP $v in every SAPI" enabled_everywhere "$v"
  check "the quickstart with the CLI's own ini" quickstart
  check "what was sealed, signed and encrypted before: the CLI" php "$C/upgrade-state.php" check "$S"
  check "the same through a page served by php-fpm$v" fpm_page "$v"
  keytool_reads() {
    morvane-keytool pubkey --key "$S/key.sealed" --password-file "$S/password" --out /tmp/pub.der --der --force
  }
  check "morvane-keytool still unseals the key sealed before" keytool_reads
  # The README's copy of what was added to /etc/php/OLD.
  copy_settings() {
    setting_is "$v" 0 || { echo "PHP $v took settings of $old before they were copied"; return 1; }
    ls "/etc/php/$old"/*/conf.d/ "/etc/php/$old/fpm/pool.d/"
    cp -a "/etc/php/$old/fpm/conf.d/99-morvane-local.ini" "/etc/php/$v/fpm/conf.d/" &&
      cp -a "/etc/php/$old/cli/conf.d/99-morvane-local.ini" "/etc/php/$v/cli/conf.d/" &&
      setting_is "$v" 16
  }
  check "local settings stay in /etc/php/$old until copied to /etc/php/$v" copy_settings
}

phase_cleanup() {
  old=$(cat "$C/old-php")
  v=$(php_version)
  # The README's commands for what the old release leaves.
  remove_old() {
    apt_get autoremove --purge &&
      apt_get purge '?obsolete' &&
      apt_get purge '?config-files' &&
      dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Version}\n' | grep -E "php|morvane" &&
      ! dpkg-query -W -f='${db:Status-Abbrev}\n' "php$old-*" 2>/dev/null | grep -qv '^un' &&
      echo "left in /etc/php/$old: $(find "/etc/php/$old" -type f | tr '\n' ' ')" &&
      rm -r "/etc/php/$old"
  }
  check "autoremove, purge of obsolete packages and of removed ones' settings" remove_old
  check "the module still enabled for PHP $v in every SAPI" enabled_everywhere "$v"
  check "the quickstart still works" quickstart
  check "the copied settings still read" setting_is "$v" 16
}

case "${1:-}" in
  prepare) phase_prepare ;;
  install) phase_install "$2" ;;
  upgrade) phase_upgrade "$2" "$3" ;;
  after) phase_after ;;
  cleanup) phase_cleanup ;;
  *) echo "usage: repo-upgrade-inside.sh prepare|install CODENAME|upgrade FROM TO|after|cleanup" >&2; exit 2 ;;
esac
[ "$fails" -eq 0 ]
