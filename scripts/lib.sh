# shellcheck shell=bash
# The preamble of every script here; source it first:
#   . "$(dirname "$0")/lib.sh"
# It sets strict mode (set -euo pipefail), $root (the repository) and $cores
# (the jobs for builds and tests: MRV_JOBS, or the machine's cores), and
# offers:
#   mrv_need GROUP...          install what the groups need (install-deps.sh)
#   mrv_dir PRESET             print the preset's build folder, build/PRESET
#   mrv_configure PRESET [ARG...]
#                              configure with the CMake preset (ARG: more
#                              cmake options), quietly
#   mrv_configured PRESET      whether the preset's folder is configured
#   mrv_build PRESET [ARG...]  build with the preset (ARG: more cmake --build
#                              options, e.g. --target X), on all cores
#   mrv_test PRESET [ARG...]   run the preset's CTest tests (ARG: more ctest
#                              options)
# The presets are those of CMakePresets.json: default, asan, fuzz, tsan,
# bench.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cores=${MRV_JOBS:-$(nproc)}

mrv_need() { "$root/scripts/install-deps.sh" "$@"; }

mrv_dir() { echo "$root/build/$1"; }

mrv_configure() {
  local preset=$1
  shift
  (cd "$root" && cmake --preset "$preset" "$@" >/dev/null)
}

mrv_configured() { [ -f "$(mrv_dir "$1")/CMakeCache.txt" ]; }

mrv_build() {
  local preset=$1
  shift
  (cd "$root" && cmake --build --preset "$preset" -j "$cores" "$@")
}

mrv_test() {
  local preset=$1
  shift
  (cd "$root" && ctest --preset "$preset" -j "$cores" "$@")
}
