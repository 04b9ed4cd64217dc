#!/usr/bin/env bash
# The robustness checks of CI, in their short forms, one step each:
#   1. the whole GoogleTest suite under ASan, UBSan and LSan, then the
#      multi-threaded tests under ThreadSanitizer (sanitize.sh);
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
# Needs the main build (build/default) that scripts/build.sh makes.
# scripts/test.sh sources this file and runs ci_extra_steps among its own
# steps; run alone, it runs these steps with their own summary and logs
# (build/logs/ci-extra/).
# shellcheck source=scripts/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=scripts/steps.sh
. "$root/scripts/steps.sh"
fuzz_seconds=${FUZZ_SECONDS:-10}
soak_calls=${SOAK_CALLS:-5000}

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

# The checks again with the certificate cache off: their results must be
# the same either way.
cache_off() {
  export MORVANE_CERT_CACHE=0
  "$@"
}

fuzz_regressions() {
  local exe name inputs status=0
  for exe in "$(mrv_dir fuzz)"/fuzz/fuzz_*; do
    [ -x "$exe" ] || continue
    name=$(basename "$exe")
    inputs=("$root/fuzz/regressions/${name#fuzz_}"/*)
    [ -e "${inputs[0]}" ] || continue
    if ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 \
      UBSAN_OPTIONS=halt_on_error=1 "$exe" "${inputs[@]}"; then
      echo "ok      $name regressions"
    else
      echo "FAILED  $name regressions"
      status=1
    fi
  done
  return $status
}

ci_extra_steps() {
  step "sanitizers" "$root/scripts/sanitize.sh"
  step "fuzz (${fuzz_seconds} s each)" "$root/scripts/fuzz.sh" "$fuzz_seconds"
  step "phpt under valgrind" "$root/scripts/phpt.sh" -m
  step "soak ($soak_calls calls)" "$root/scripts/soak.sh" "$soak_calls"
  step "PHP reproducers" php_reproducers
  step "ctest, cert cache off" cache_off mrv_test default
  step "phpt, cert cache off" cache_off "$root/scripts/phpt.sh"
  step "fuzz inputs, cert cache off" cache_off fuzz_regressions
  step "PHP-FPM pools" "$root/scripts/fpm-check.sh"
  step "GoogleTest binaries whole" "$root/scripts/gtest-whole.sh" default 1801
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  mrv_steps_begin ci-extra
  ci_extra_steps
  mrv_steps_end
fi
