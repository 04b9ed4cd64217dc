#!/usr/bin/env bash
# Configures (CMake preset default) and builds the project into
# build/default. Extra arguments go to cmake's configure step.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
mrv_need build
mrv_configure default "$@"
mrv_build default
