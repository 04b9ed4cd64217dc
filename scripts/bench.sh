#!/usr/bin/env bash
# Builds the benchmarks (CMake preset bench: Release, into build/bench) with the PHP 8.2 module
# and morvane-keytool, runs the library benchmark and the PHP benchmark, and
# prints one table of ratios (ours / baseline) with each target.
#   scripts/bench.sh [--quick]
# --quick: one repetition and short PHP rounds (a smoke run, not a figure).
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
build=$(mrv_dir bench)
reps=7 rounds=9 round_ms=60 min_time=0.3
if [ "${1:-}" = "--quick" ]; then reps=1 rounds=3 round_ms=15 min_time=0.05; fi

mrv_need bench
mrv_configure bench
mrv_build bench >/dev/null

module=$(find "$build" -name morvane.so -path '*php8*' | head -n1)
keytool=$(find "$build" -name morvane-keytool -type f -perm -u+x | head -n1)
[ -n "$module" ] || { echo "no PHP 8 module under $build" >&2; exit 1; }

# Repetitions of all benchmarks are interleaved at random, so that a slow
# spell of the machine falls on both sides of a pair alike; medians count.
"$build/bench/morvane_bench" --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time="$min_time" \
  --benchmark_out="$build/bench_api.json" --benchmark_out_format=json \
  >"$build/bench_api.txt"
php -n -d extension="$module" "$root/bench/bench.php" \
  --keytool "$keytool" --json "$build/bench_php.json" --rounds "$rounds" \
  --round-ms "$round_ms"
"$build/bench/morvane_bench" --benchmark_list_tests=true 2>/dev/null \
  >"$build/bench_order.txt"
php -n "$root/bench/table.php" "$build/bench_api.json" "$build/bench_php.json" \
  "$build/bench_order.txt" \
  | tee "$build/bench_table.md"
