#!/usr/bin/env bash
# Runs every GoogleTest binary of a build whole, as one process, where CTest
# runs each test in a process of its own: once in declared order, then once
# shuffled with each seed given, so that a test that leans on another's
# process-wide state (a registered object name, a cache setting, the error
# queue) or on the order fails here.
#   scripts/gtest-whole.sh [PRESET [SEED...]]
# PRESET: a configured and built preset (default: default). SEED: the
# --gtest_random_seed values of the shuffled runs (default: 1801). The
# binaries are those CTest knows of that take --gtest_filter; each runs in
# its own folder, as CTest runs it. Under asan and tsan the sanitizer options
# default to those of the test presets. Binaries run side by side on all
# cores (GTEST_WHOLE_JOBS at once); a failing run's log is printed, and the
# exit status is non-zero.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
preset=${1:-default}
shift || true
seeds=("${@:-1801}")
build=$(mrv_dir "$preset")
mrv_configured "$preset" || { echo "gtest-whole: $build is not configured" >&2; exit 2; }

case "$preset" in
  asan)
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1} ;;
  tsan)
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/testing/tsan.supp} ;;
esac

# The first element of each test command that passes --gtest_filter.
mapfile -t binaries < <(
  cd "$build" && ctest --show-only=json-v1 |
    grep -B1 -- '"--gtest_filter=' | sed -n 's/^ *"\(\/[^"]*\)",$/\1/p' |
    sort -u)
[ ${#binaries[@]} -gt 0 ] || { echo "gtest-whole: no GoogleTest binary in $build" >&2; exit 2; }

logs=$build/gtest-whole
rm -rf "$logs"
mkdir -p "$logs"

# One binary: declared order, then each seed; one log per run.
whole() {
  local exe=$1 name seed log
  name=$(basename "$exe")
  local runs=("declared" "${seeds[@]}")
  for seed in "${runs[@]}"; do
    log=$logs/$name.$seed.log
    local args=()
    [ "$seed" = declared ] || args=(--gtest_shuffle --gtest_random_seed="$seed")
    if (cd "$(dirname "$exe")" && timeout 900 "$exe" "${args[@]}") >"$log" 2>&1; then
      echo "ok      $name ($seed)"
    else
      echo "FAILED  $name ($seed), log:"
      tail -n 60 "$log"
      return 1
    fi
  done
}

jobs_max=${GTEST_WHOLE_JOBS:-$cores}
for exe in "${binaries[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  whole "$exe" || touch "$logs/$(basename "$exe").failed" &
done
wait
failed=("$logs"/*.failed)
if [ -e "${failed[0]}" ]; then
  echo "gtest-whole ($preset, seeds ${seeds[*]}): FAILED"
  exit 1
fi
echo "gtest-whole ($preset, seeds ${seeds[*]}): ${#binaries[@]} binaries passed"
