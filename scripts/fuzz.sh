#!/usr/bin/env bash
# Builds the libFuzzer targets (CMake preset fuzz, into build/fuzz: clang,
# ASan + UBSan over the library and everything the targets load) and runs
# each target for a while, first over its committed regression inputs, then
# fuzzing from the seed corpus.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]     (default 60, all)
# A crash, leak, sanitizer report or failed check stops with exit 1 and
# leaves the input in build/fuzz/artifacts/.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
build=$(mrv_dir fuzz)
secs=${1:-60}
shift || true

mrv_need fuzz
mrv_configure fuzz
mrv_build fuzz >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=()
  for src in "$root"/fuzz/fuzz_*.cpp; do
    t=$(basename "$src" .cpp)
    [ -x "$build/fuzz/$t" ] && targets+=("$t")
  done
fi

# The executables link the shared sanitizer runtime after libstdc++.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:verify_asan_link_order=0:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
mkdir -p "$build/artifacts" "$build/logs"
status=0
printf '%-14s %10s %8s %8s %s\n' target execs exec/s corpus result
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  exe="$build/fuzz/$t"
  work="$build/corpus/$name"
  mkdir -p "$work"
  log="$build/logs/$t.log"
  result=ok
  regress=("$root/fuzz/regressions/$name"/*)
  if [ -e "${regress[0]}" ]; then
    "$exe" "${regress[@]}" >"$log.regressions" 2>&1 || result="REGRESSION FAILED"
  fi
  seeds=()
  [ -d "$root/fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  if ! "$exe" -max_total_time="$secs" -max_len=4096 -timeout=25 \
      -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" "$work" "${seeds[@]}" \
      >"$log" 2>&1; then
    result="FINDING (see $log)"
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  corp=$(find "$work" -type f | wc -l)
  printf '%-14s %10s %8s %8s %s\n' "$name" "${execs:-?}" "${rate:-?}" "$corp" "$result"
  [ "$result" = ok ] || status=1
done
exit $status
