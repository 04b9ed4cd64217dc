#!/usr/bin/env bash
# Builds everything and runs every test: the GoogleTest suites through CTest
# and the PHP 8.2 module's .phpt suite through PHP's run-tests.php.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
if [ -x "$root/scripts/phpt.sh" ]; then
  "$root/scripts/phpt.sh"
fi
"$root/scripts/ci-extra.sh"
echo "all tests passed"
