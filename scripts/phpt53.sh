#!/usr/bin/env bash
# Runs the .phpt suite (ext/morvane/tests) against the PHP 5.3 module built
# by CMake (build/default, preset default) in the real PHP 5.3.29 engine,
# with its own run-tests.php. The engine is built once from the source
# archive beside the repository and cached (scripts/php53-engine.sh); where
# that archive is absent, says so in one line and exits with 77 (skipped).
# Extra arguments go to run-tests.php. MORVANE_MODULE=path tests that module
# instead.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
status=0
engine=$("$root/scripts/php53-engine.sh" build) || status=$?
[ "$status" -eq 3 ] && exit 77  # no archive: skipped, the engine script said why
[ "$status" -eq 0 ] || exit "$status"

module=${MORVANE_MODULE:-$(mrv_dir default)/php53/morvane.so}
mrv_configured default || { mrv_need build && mrv_configure default; }
if [ -z "${MORVANE_MODULE:-}" ]; then
  mrv_build default --target morvane_php53 >/dev/null
fi
[ -f "$module" ] || { echo "phpt53: $module was not built" >&2; exit 1; }
# The SIGPROF stand-ins that timeout53.phpt preloads into the engine's
# child processes, and the module and library those load.
mrv_build default --target mrv_sigprof_hook >/dev/null
MORVANE_SIGPROF_HOOK=$(mrv_dir default)/testing/mrv_sigprof_hook.so
MORVANE_PHP53_MODULE=$(readlink -f "$module")
MORVANE_API_LIBRARY=$(ldd "$module" | awk '$1 ~ /^libmorvane_api/ {print $3}')
export MORVANE_SIGPROF_HOOK MORVANE_PHP53_MODULE MORVANE_API_LIBRARY
# The libcrypto shim of the self-test's tests (selftest_otherwise.phpt).
if mrv_build default --target mrv_otherwise_shim >/dev/null 2>&1; then
  MORVANE_OTHERWISE_SHIM=$(mrv_dir default)/api/mrv_otherwise_shim.so
  MORVANE_TEST_MODULE=$MORVANE_PHP53_MODULE
  export MORVANE_OTHERWISE_SHIM MORVANE_TEST_MODULE
fi
"$root/scripts/run-phpt53.sh" "$engine/bin/php" "$engine/run-tests.php" "$module" \
  "$root/ext/morvane/tests" "$@"
