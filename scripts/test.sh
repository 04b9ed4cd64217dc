#!/usr/bin/env bash
# The test command and CI: builds everything and runs every check, one step
# each. The steps on this machine are declared below, one line each with
# what it checks; the legs of .ci/where-it-runs.tsv that no line below
# declares (the Debian roots, other architectures) run from their rows
# (mrv_table_legs). Each script installs what it needs.
#   scripts/test.sh            every step
#   scripts/test.sh --list     each step's name, mode and command; runs none
#   scripts/test.sh NAME...    only the steps so named (after the build)
#
# Each step's output goes to its log in build/logs/test/; a failed step
# prints what failed and its log's path, and the run goes on. The end is one
# summary of every step (result, time) whose last line is
# "N passed, N failed", counting steps. To add a step, add one line:
#   step "NAME" COMMAND [ARG...]
# and a combination it proves is a row of .ci/where-it-runs.tsv.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
# shellcheck source=scripts/steps.sh
. "$root/scripts/steps.sh"
# shellcheck source=scripts/matrix.sh
. "$root/scripts/matrix.sh"
fuzz_seconds=${FUZZ_SECONDS:-10}
soak_calls=${SOAK_CALLS:-5000}

# The functions below are steps' commands, called through step, which the
# linter does not follow (SC2317).
# The PHP-level reproducers of fuzz/regressions/php, each in its own php.
# shellcheck disable=SC2317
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
  return "$status"
}

# The checks again with the certificate cache off: their results must be
# the same either way (every other step runs with it on, its default; the
# allocation sweep of the sanitizers covers the caches off, cold and warm).
# shellcheck disable=SC2317
cache_off() {
  export MORVANE_CERT_CACHE=0
  "$@"
}

# Each libFuzzer target of build/fuzz over its regression inputs.
# shellcheck disable=SC2317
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
  return "$status"
}

mrv_steps_begin test "$@"
# configures and builds build/default (library, tool, both PHP modules, suites)
step --required "build" "$root/scripts/build.sh"
# the table's legs in Debian roots, beside the steps below: they spend most
# of their time in debootstrap, apt and dpkg, and read nothing the host's
# steps write (the upgrade case only reads build/default's binaries)
mrv_table_legs background
# the README's "Where it runs" table against .ci/where-it-runs.tsv, each row's
# leg against the steps here, and no release that selects a leg outside it
step "where it runs" "$root/scripts/where-it-runs.sh" --check
# every C/C++ file through clang-format --dry-run -Werror
step "clang-format" "$root/scripts/lint.sh" clang-format
# every shell script through shellcheck -x
step "shellcheck" "$root/scripts/lint.sh" shellcheck
# the roots library's tree copy, release names, private apt setup, sysroots
step "roots library" "$root/scripts/roots-test.sh"
# the GoogleTest suites through CTest (the stand-in 5.3 engine's among them)
step "ctest" mrv_test default
# the .phpt suite against the PHP 7/8 module, in this machine's PHP
step "phpt" "$root/scripts/phpt.sh"
# the .phpt suite against the 5.3 module in the real PHP 5.3.29 engine
step "phpt PHP 5.3.29" "$root/scripts/phpt53.sh"
# the arginfo files against the stub
step "arginfo" "$root/ext/morvane/gen-arginfo.sh" --check
# cmake --install, phpenmod, and the phpize build, checked
step "install check" "$root/scripts/install-check.sh"
# the whole GoogleTest suite under ASan, UBSan and LSan, then the
# multi-threaded tests under ThreadSanitizer
step "sanitizers" "$root/scripts/sanitize.sh"
# each libFuzzer target briefly, over its regression inputs and seeds
step "fuzz (${fuzz_seconds} s each)" "$root/scripts/fuzz.sh" "$fuzz_seconds"
# the .phpt suite under valgrind (run-tests.php -m, USE_ZEND_ALLOC=0)
step "phpt under valgrind" "$root/scripts/phpt.sh" -m
# a short soak of the PHP 7/8 module
step "soak ($soak_calls calls)" "$root/scripts/soak.sh" "$soak_calls"
# the PHP-level reproducers of fuzz/regressions/php
step "PHP reproducers" php_reproducers
# the GoogleTest suites with the certificate cache off
step "ctest, cert cache off" cache_off mrv_test default
# the .phpt suite with the certificate cache off
step "phpt, cert cache off" cache_off "$root/scripts/phpt.sh"
# each fuzz target over its regression inputs with the certificate cache off
step "fuzz inputs, cert cache off" cache_off fuzz_regressions
# the PHP 7/8 module under a real php-fpm, per-pool sealed-key cache settings
step "PHP-FPM pools" "$root/scripts/fpm-check.sh"
# every GoogleTest binary run whole, in declared order and shuffled (seed 1801)
step "GoogleTest binaries whole" "$root/scripts/gtest-whole.sh" default 1801
# the table's legs that run in line (the portable build's checks)
mrv_table_legs host
# the package version against the project's
step "deb version" "$root/scripts/deb.sh" --check-version
mrv_table_legs wait
mrv_steps_end
