#!/usr/bin/env bash
# A Debian release upgrade through the project's apt repository, as an
# administrator does it, in a bare root of the older release
# (scripts/roots.sh; its policy-rc.d starts no service):
#   1. Debian's PHP (CLI, CGI, FPM), while the repository is made: a key
#      made for this run only (dropped at the end), scripts/apt-repo.sh
#      signing with it (its packages: the test command's builds, made once
#      whichever of this step and the packages step comes first);
#   2. the key and the source line of the README (a file: source), apt-get
#      install php-morvane morvane-keytool; the module through the CLI's and
#      FPM's own ini; a key sealed, signatures and ciphertexts kept;
#   3. the sources switched with sed to the next release, apt-get update,
#      upgrade --without-new-pkgs, full-upgrade, as Debian's release notes
#      say;
#   4. the module for the new release's PHP enabled in every SAPI, the
#      quickstart, what was sealed, signed and encrypted before (the same
#      signatures, byte for byte; decrypted; verified) through the CLI and a
#      page served by php-fpm;
#   5. what the old release leaves removed as the README says, the module
#      still there.
#   scripts/repo-upgrade-check.sh        each release of the packages route
#                                        to the next one
# The in-root part is scripts/repo-upgrade-inside.sh.
# shellcheck source=scripts/roots.sh
. "$(dirname "$0")/roots.sh"
mrv_as_root "$0" "$@"
mrv_need apt-repo
work=$root/build/repo-upgrade
rm -rf "$work"
mkdir -p "$work"
mapfile -t releases < <(mrv_matrix release route=packages)
[ "${#releases[@]}" -ge 2 ] || { echo "repo-upgrade-check: fewer than two releases have packages"; exit 1; }

# ---- the repository, signed by a key of this run ----
gnupg=$(mktemp -d)
r=""
cleanup() {
  GNUPGHOME=$gnupg gpgconf --kill gpg-agent 2>/dev/null || true
  rm -rf "$gnupg"
  [ -z "$r" ] || mrv_root_drop "$r"
}
trap cleanup EXIT
make_repository() {
  GNUPGHOME=$gnupg gpg --batch --no-tty --passphrase '' \
    --quick-generate-key "morvane test repository (this run only) <repo-upgrade@invalid>" \
    ed25519 sign 1d 2>&1 &&
    GNUPGHOME=$gnupg "$root/scripts/apt-repo.sh" --out "$work/apt"
}

inside() { mrv_root_run "$r" "sh /check/repo-upgrade-inside.sh $*"; }
failed=0
for ((i = 1; i < ${#releases[@]}; i++)); do
  from=$(mrv_codename "${releases[$((i - 1))]}")
  to=$(mrv_codename "${releases[$i]}")
  log=$work/$from-$to.log
  r=$work/root-$from
  mrv_root_new "$from" "$r"
  mkdir -p "$r/check"
  cp -r "$root/examples" "$r/check/examples"
  cp "$root/scripts/repo-upgrade-inside.sh" "$root/scripts/upgrade-state.php" "$r/check/"
  echo "repo-upgrade: Debian $from to $to (log: $log)"
  # Debian's PHP comes down while the packages build (or wait for the build
  # the packages step makes).
  inside prepare >"$log" 2>&1 &
  prepare=$!
  if [ "$i" -eq 1 ] && ! make_repository >"$work/apt-repo.log" 2>&1; then
    tail -20 "$work/apt-repo.log"
    echo "repo-upgrade: FAILED to make the repository ($work/apt-repo.log)"
    wait "$prepare" || true
    exit 1
  fi
  sed 's/^/  /' "$work/apt-repo.log" | grep -E '^  (apt-repo|deb-check):' || true
  ok=1
  wait "$prepare" || ok=0
  cp -r "$work/apt" "$r/check/apt"
  if [ "$ok" = 1 ]; then
    for phase in "install $from" "upgrade $from $to" after cleanup; do
      inside "$phase" >>"$log" 2>&1 || { ok=0; break; }
    done
  fi
  grep -E '^  (ok |FAIL |\()' "$log" || tail -30 "$log"
  if [ "$ok" = 1 ]; then
    echo "repo-upgrade: Debian $from to $to: ok"
  else
    echo "repo-upgrade: Debian $from to $to: FAILED ($log)"
    failed=$((failed + 1))
  fi
  mrv_root_drop "$r"
  r=""
done
[ "$failed" -eq 0 ] || exit 1
echo "repo-upgrade: the module survives the upgrade through the repository (${releases[*]})"
