#!/bin/sh
# Runs the .phpt suite against the PHP 5.3 module in a PHP 5.3 engine, with
# that engine's own run-tests.php; the tests that do not apply to the 5.3
# module skip themselves. Plain sh, with nothing of the repository around it:
# it also runs inside the legacy-host root.
#   run-phpt53.sh PHP RUN_TESTS MODULE TESTS_DIR [run-tests.php option...]
# Exits non-zero when the module does not load, a test fails or none passes.
set -eu
php=$1 run_tests=$2 module=$3 tests=$4
shift 4

# A module the engine refuses gives skipped tests only: say why first.
if ! loaded=$("$php" -n -d "extension=$module" -m 2>&1) ||
  ! printf '%s\n' "$loaded" | grep -qx morvane; then
  printf '%s\n' "$loaded" | grep -i 'warning\|error' | sed 's/^/phpt53: /' >&2
  echo "phpt53: $("$php" -n -v | sed -n 1p) does not load $module" >&2
  exit 1
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
export NO_INTERACTION=1 REPORT_EXIT_STATUS=1 TEST_PHP_EXECUTABLE="$php"
status=0
# -n: only the module under test, in run-tests.php and in every test.
"$php" -n "$run_tests" -n -d "extension=$module" -q --show-diff "$@" "$tests" >"$log" 2>&1 ||
  status=$?
# The results, one line each, and the diff of each failure.
tr '\r' '\n' <"$log" | grep -E '^(PASS|FAIL|SKIP|BORK|WARN|LEAK)|^[0-9]{3}[-+]' | sed 's/^/  /' || true
count() { sed -n "s/^Tests $1 *: *\([0-9]*\).*/\1/p" "$log" | tail -1; }
passed=$(count passed) failed=$(count failed) skipped=$(count skipped)
echo "phpt53: $("$php" -n -v | sed -n 1p | cut -d' ' -f1-3): ${passed:-0} passed, ${failed:-0} failed, ${skipped:-0} skipped"
if [ "$status" -ne 0 ] || [ "${failed:-0}" -ne 0 ] || [ "${passed:-0}" -eq 0 ]; then
  tail -20 "$log" >&2
  exit 1
fi
