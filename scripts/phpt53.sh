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
if [ -z "${MORVANE_MODULE:-}" ]; then
  mrv_configured default || { mrv_need build && mrv_configure default; }
  mrv_build default --target morvane_php53 >/dev/null
fi
[ -f "$module" ] || { echo "phpt53: $module was not built" >&2; exit 1; }
"$root/scripts/run-phpt53.sh" "$engine/bin/php" "$engine/run-tests.php" "$module" \
  "$root/ext/morvane/tests" "$@"
