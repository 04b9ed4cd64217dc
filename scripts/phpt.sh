#!/usr/bin/env bash
# Runs the .phpt suite (ext/morvane/tests) against the PHP 7/8 module with
# PHP's own run-tests.php. Builds the module with CMake first when needed,
# in build/default (preset default). Extra arguments go to run-tests.php, for
# example -m for valgrind. Exits non-zero when a test fails.
# MORVANE_MODULE=path tests that module instead of the CMake build's;
# TEST_PHP_EXECUTABLE and MORVANE_RUN_TESTS name another PHP and its
# run-tests.php (e.g. a thread-safe PHP's, scripts/zts-check.sh).
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
build=$(mrv_dir default)
php=${TEST_PHP_EXECUTABLE:-/usr/bin/php}
run_tests=${MORVANE_RUN_TESTS:-$(php-config --extension-dir | sed 's,/[^/]*$,,')/build/run-tests.php}
[ -f "$run_tests" ] || run_tests=/usr/lib/php/$(php-config --phpapi)/build/run-tests.php

# Under valgrind, PCRE's JIT is off: its vector loops read ahead past the end
# of a subject string, which memcheck reports as invalid reads.
extra=()
for arg in "$@"; do
  [ "$arg" = -m ] && mrv_need valgrind && extra=(-d pcre.jit=0)
done
# MORVANE_MODULE names another build of the module to test (e.g. phpize's).
module=${MORVANE_MODULE:-$build/php8/morvane.so}
if [ -z "${MORVANE_MODULE:-}" ]; then
  mrv_configured default || { mrv_need build && mrv_configure default; }
  mrv_build default --target morvane_php8 >/dev/null
fi
[ -f "$module" ] || { echo "phpt: $module was not built" >&2; exit 1; }

# The libcrypto shim of the self-test's tests, preloaded by
# selftest_otherwise.phpt, with the module and the library it loads (a
# cross build names its own three).
if [ -n "${MORVANE_OTHERWISE_SHIM:-}" ]; then
  export MORVANE_OTHERWISE_SHIM MORVANE_TEST_MODULE MORVANE_API_LIBRARY
elif mrv_configured default && mrv_build default --target mrv_otherwise_shim >/dev/null 2>&1; then
  MORVANE_API_LIBRARY=$(ldd "$module" | awk '$1 ~ /^libmorvane_api/ {print $3}')
  # A library with its libcrypto inside (the portable tarball's, under a
  # module built by phpize on it) takes nothing from a preloaded one: the
  # test skips there.
  if [ -n "$MORVANE_API_LIBRARY" ] && grep -q 'libcrypto\.so' <<<"$(ldd "$MORVANE_API_LIBRARY")"; then
    MORVANE_OTHERWISE_SHIM=$build/api/mrv_otherwise_shim.so
    MORVANE_TEST_MODULE=$(readlink -f "$module")
    export MORVANE_OTHERWISE_SHIM MORVANE_TEST_MODULE MORVANE_API_LIBRARY
  fi
fi
export NO_INTERACTION=1 REPORT_EXIT_STATUS=1 TEST_PHP_EXECUTABLE=$php
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# Only the module under test: -n keeps php.ini and the conf.d folders
# (a morvane enabled system-wide among them) out of run-tests.php, and its
# own -n out of every test it runs.
"$php" -n "$run_tests" -n -d "extension=$module" "${extra[@]}" -q --show-diff "$@" \
  "$root/ext/morvane/tests" 2>&1 | tee "$log" || status=$?

count() { sed -n "s/^Tests $1 *: *\([0-9]*\).*/\1/p" "$log" | tail -1; }
passed=$(count passed); failed=$(count failed); skipped=$(count skipped)
echo "phpt: ${passed:-0} passed, ${failed:-0} failed, ${skipped:-0} skipped"
if [ "$status" -ne 0 ] || [ "${passed:-0}" -eq 0 ]; then
  exit 1
fi
