#!/usr/bin/env bash
# The robustness checks of CI, in their short forms:
#   1. the whole GoogleTest suite under ASan, UBSan and LSan (sanitize.sh);
#   2. each libFuzzer target briefly, over its regression inputs and seeds
#      (fuzz.sh, FUZZ_SECONDS per target, default 10);
#   3. the .phpt suite under valgrind (run-tests.php -m, USE_ZEND_ALLOC=0);
#   4. a short soak of the PHP 8 module (SOAK_CALLS calls, default 5000);
#   5. the PHP-level reproducers of fuzz/regressions/php;
#   6. with the certificate cache off (MORVANE_CERT_CACHE=0): the GoogleTest
#      suite, the .phpt suite and each fuzz target over its regression
#      inputs (every other step runs with the cache on, its default; the
#      allocation sweep of step 1 covers the caches off, cold and warm);
#   7. the PHP 8 module under a real php-fpm, per-pool settings of the
#      sealed-key cache (fpm-check.sh);
#   8. every GoogleTest binary of build/default run whole, in declared order
#      and shuffled with one fixed seed (gtest-whole.sh).
# Needs the main build (build/default) that scripts/test.sh made.
# Prints the time each step took; exits non-zero when any step fails.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
# A failed step is recorded and the next one runs.
set +e
fuzz_seconds=${FUZZ_SECONDS:-10}
soak_calls=${SOAK_CALLS:-5000}

failed=()
summary=()
step() {
  local name=$1
  shift
  local t0=$SECONDS
  echo "== ci-extra: $name"
  if "$@"; then
    summary+=("$(printf '%-22s ok      %4ds' "$name" $((SECONDS - t0)))")
  else
    summary+=("$(printf '%-22s FAILED  %4ds' "$name" $((SECONDS - t0)))")
    failed+=("$name")
  fi
}

php_reproducers() {
  local module f status=0
  module=$(mrv_dir default)/php8/morvane.so
  for f in "$root"/fuzz/regressions/php/*.php; do
    if timeout 120 php -n -d extension="$module" "$f" >/dev/null 2>&1; then
      echo "ok      $(basename "$f")"
    else
      echo "FAILED  $(basename "$f")"
      status=1
    fi
  done
  return $status
}

# The checks again with the certificate cache off: its results must be the
# same either way.
cache_off() {
  local status=0 exe name inputs
  export MORVANE_CERT_CACHE=0
  mrv_test default >/dev/null || { echo "ctest failed"; status=1; }
  "$root/scripts/phpt.sh" >/dev/null || { echo "phpt failed"; status=1; }
  for exe in "$(mrv_dir fuzz)"/fuzz/fuzz_*; do
    [ -x "$exe" ] || continue
    name=$(basename "$exe")
    inputs=("$root/fuzz/regressions/${name#fuzz_}"/*)
    [ -e "${inputs[0]}" ] || continue
    if ! ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 \
      UBSAN_OPTIONS=halt_on_error=1 "$exe" "${inputs[@]}" >/dev/null 2>&1; then
      echo "FAILED  $name regressions"
      status=1
    fi
  done
  unset MORVANE_CERT_CACHE
  return $status
}

t_all=$SECONDS
step "sanitizers (ctest)" "$root/scripts/sanitize.sh"
step "fuzz (${fuzz_seconds}s each)" "$root/scripts/fuzz.sh" "$fuzz_seconds"
step "phpt under valgrind" "$root/scripts/phpt.sh" -m
step "soak ($soak_calls calls)" "$root/scripts/soak.sh" "$soak_calls"
step "PHP reproducers" php_reproducers
step "certificate cache off" cache_off
step "PHP-FPM pools" "$root/scripts/fpm-check.sh"
step "GoogleTest binaries whole" "$root/scripts/gtest-whole.sh" default 1801

echo "== ci-extra summary"
printf '%s\n' "${summary[@]}"
echo "ci-extra: $((SECONDS - t_all))s in all"
if [ ${#failed[@]} -gt 0 ]; then
  echo "ci-extra: failed: ${failed[*]}"
  exit 1
fi
