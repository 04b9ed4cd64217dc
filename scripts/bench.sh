#!/usr/bin/env bash
# Builds the benchmarks (CMake preset bench: Release, into build/bench) with the PHP 8 module
# and morvane-keytool, runs the library benchmark and the PHP benchmark, and
# prints one table of ratios (ours / baseline) with each target, then the
# scaling tables: N PHP processes signing in parallel against one, and N
# threads of one process against one thread.
#   scripts/bench.sh [--quick]
# --quick: one repetition and short PHP rounds (a smoke run, not a figure).
# MRV_BENCH_CLOCK=cpu times the PHP rows in the process's CPU time instead of
# the wall clock (bench/bench.php --clock), for a machine loaded by others.
#
# The PHP benchmark runs twice: its per-call rows with the certificate cache
# off (MORVANE_CERT_CACHE=0), so that no row of morvane has a cache hit;
# its held rows, against ext/openssl holding its key or certificate, with
# the certificate cache on (the default) and the sealed-key cache on.
# shellcheck source=scripts/lib.sh
. "$(dirname "$0")/lib.sh"
build=$(mrv_dir bench)
reps=7 rounds=9 round_ms=60 min_time=0.3 scale_ms=1000
if [ "${1:-}" = "--quick" ]; then
  reps=1 rounds=3 round_ms=15 min_time=0.05 scale_ms=150
fi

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
MORVANE_CERT_CACHE=0 php -n -d extension="$module" "$root/bench/bench.php" \
  --keytool "$keytool" --json "$build/bench_php.json" --rounds "$rounds" \
  --round-ms "$round_ms" --set percall --clock "${MRV_BENCH_CLOCK:-wall}"
php -n -d extension="$module" -d morvane.sealed_key_cache=16 \
  "$root/bench/bench.php" --keytool "$keytool" \
  --json "$build/bench_php_held.json" --rounds "$rounds" \
  --round-ms "$round_ms" --set held --clock "${MRV_BENCH_CLOCK:-wall}"
"$build/bench/morvane_bench" --benchmark_list_tests=true 2>/dev/null \
  >"$build/bench_order.txt"
{
  php -n "$root/bench/table.php" "$build/bench_api.json" \
    "$build/bench_php.json,$build/bench_php_held.json" "$build/bench_order.txt"
  echo
  echo "Processes: N PHP processes signing 1 KiB in parallel against one"
  echo "(median of three runs of ${scale_ms} ms)."
  echo
  php -n -d extension="$module" "$root/bench/bench.php" --keytool "$keytool" \
    --set scale --module "$module" --scale-ms "$scale_ms"
  echo
  echo "Threads: N threads of one process against one thread (median of"
  echo "three runs of $((scale_ms * 4 / 10)) ms); CEA_encrypt, which takes no lock"
  echo "and calls no OpenSSL, shows what the machine itself allows."
  echo
  "$build/bench/morvane_scale_threads" --ms "$((scale_ms * 4 / 10))"
} | tee "$build/bench_table.md"
