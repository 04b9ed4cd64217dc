#!/usr/bin/env bash
# Builds everything and runs every test: the GoogleTest suites through CTest,
# the PHP 8.2 module's .phpt suite through PHP's run-tests.php, the argument
# information against the stub, the install and phpize build check, then the robustness checks (sanitizers, brief
# fuzzing, the .phpt suite under valgrind, a short soak). Each script
# installs what it needs.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
"$root/scripts/build.sh"
mrv_test default
"$root/scripts/phpt.sh"
"$root/scripts/phpt53.sh"
"$root/ext/morvane/gen-arginfo.sh" --check
"$root/scripts/install-check.sh"
"$root/scripts/ci-extra.sh"
"$root/portable/check.sh"
"$root/portable/debian11-php53.sh"
echo "all tests passed"
