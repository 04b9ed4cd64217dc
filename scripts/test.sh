#!/usr/bin/env bash
# Builds everything and runs every test, one step per line below: the
# GoogleTest suites through CTest, the PHP 8 module's .phpt suite through
# PHP's run-tests.php, the argument information against the stub, the install
# and phpize build check, the robustness checks (scripts/ci-extra.sh:
# sanitizers, brief fuzzing, the .phpt suite under valgrind, a short soak),
# and the portable build's checks. Each script installs what it needs.
#
# Each step's output goes to its log in build/logs/test/; a failed step
# prints what failed and its log's path, and the run goes on. The end is one
# summary of every step (result, time) whose last line is
# "N passed, N failed", counting steps. To add a step, add one line:
#   step "NAME" COMMAND [ARG...]
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
# shellcheck source=scripts/steps.sh
. "$root/scripts/steps.sh"
# shellcheck source=scripts/ci-extra.sh
. "$root/scripts/ci-extra.sh"

mrv_steps_begin test
step --required "build" "$root/scripts/build.sh"
# The checks in bare Debian roots go on beside the others: they spend most
# of their time in debootstrap, apt and dpkg, and read nothing the host's
# steps write (the upgrade case only reads build/default's binaries). The
# portable checks stay in line: they reconfigure build/default for a while.
step --background "the other Debian release" "$root/scripts/release-check.sh" leg
step --background "deb packages" "$root/scripts/deb-check.sh"
step --background "upgrade to Debian 13's libcrypto" "$root/scripts/release-check.sh" upgrade
step "ctest" mrv_test default
step "phpt" "$root/scripts/phpt.sh"
step "phpt PHP 5.3.29" "$root/scripts/phpt53.sh"
step "arginfo" "$root/ext/morvane/gen-arginfo.sh" --check
step "install check" "$root/scripts/install-check.sh"
ci_extra_steps
step "portable" "$root/portable/check.sh"
step "portable PHP 5.3.29" "$root/portable/debian11-php53.sh"
step --wait "upgrade to Debian 13's libcrypto"
step "deb version" "$root/scripts/deb.sh" --check-version
step --wait "the other Debian release"
step --wait "deb packages"
mrv_steps_end
