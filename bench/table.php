<?php
// Turns the two benchmark outputs into one table of ratios:
//   php bench/table.php API_JSON [PHP_JSON[,PHP_JSON...] [ORDER]]
// API_JSON is Google Benchmark's JSON (repetitions with aggregates; the
// median is used), PHP_JSON what bench/bench.php wrote, ORDER the output of
// morvane_bench --benchmark_list_tests (rows follow it; the JSON of an
// interleaved run comes in random order). The ratio is ours
// divided by the baseline: below 1 means faster than the baseline.

[$self, $apiFile] = $argv + [null, null];
$phpFile = $argv[2] ?? null;
$orderFile = $argv[3] ?? null;
if ($apiFile === null) {
    fwrite(STDERR, "usage: php table.php API_JSON [PHP_JSON]\n");
    exit(2);
}

function target(string $op): ?float
{
    if (str_starts_with($op, 'frame_')) return null;  // what the frame costs
    if (str_starts_with($op, 'CEA_encrypt')) return 2.0;
    if (preg_match('/^(base64|des)/', $op)) return 1.5;
    return 1.25;
}

$scale = ['ns' => 1, 'us' => 1e3, 'ms' => 1e6, 's' => 1e9];
$api = json_decode(file_get_contents($apiFile), true);
$times = [];
foreach ($api['benchmarks'] as $b) {
    $agg = $b['aggregate_name'] ?? null;
    if ($agg !== null && $agg !== 'median') continue;
    $run = $b['run_name'] ?? $b['name'];
    $run = preg_replace('#/min_time:[0-9.]+$#', '', $run);
    // Without repetitions there is one plain entry per benchmark.
    if ($agg === null && isset($times[$run])) continue;
    $times[$run] = $b['real_time'] * $scale[$b['time_unit'] ?? 'ns'];
}

// Besides its baseline ("base"), an operation may have attribution
// baselines: "percall" (the key or certificate decoded inside each call,
// as the library must) and "steps8" (EVP fed 8 bytes per update, as the
// library's Triple-DES does). They get rows of their own.
if ($orderFile !== null && is_readable($orderFile)) {
    $rank = [];
    foreach (file($orderFile, FILE_IGNORE_NEW_LINES) as $i => $line) {
        $rank[preg_replace('#/min_time:[0-9.]+$#', '', trim($line))] = $i;
    }
    uksort($times, fn($a, $b) => ($rank[$a] ?? PHP_INT_MAX) <=> ($rank[$b] ?? PHP_INT_MAX));
}
$variants = ['percall' => 'per-call decode', 'steps8' => '8-byte EVP steps'];
$rows = [];
foreach ($times as $run => $t) {
    [$op, $side] = explode('/', $run, 2) + [1 => ''];
    if ($side === 'ours' && isset($times["$op/base"])) {
        $rows[] = [$op, $t, $times["$op/base"], target($op)];
        foreach ($variants as $v => $label) {
            if (isset($times["$op/$v"])) {
                $rows[] = ["$op vs $label", $t, $times["$op/$v"], target($op)];
            }
        }
    } elseif ($side === 'only') {
        $rows[] = [$op, $t, null, null];
    }
}
// PHP rows: "info" rows have no target; "held" rows (ext/openssl holding its
// key or certificate, morvane hitting its caches) must be at least 0.8 times
// as fast; every other row at least as fast; the rows below have targets of
// their own (Base64 against PHP's own SIMD codec, which OpenSSL's codec
// alone does not reach). PHP_JSON may list several files separated by
// commas.
$phpTargets = [
    'php_base64enc_32B' => 3.0, 'php_base64dec_32B' => 3.0,
    'php_base64enc_1MiB' => 12.0, 'php_base64dec_1MiB' => 12.0,
    'php_sign_1KiB_keycache' => 1.1,
    'php_privateEncryptPwd_64KiB_keycache' => 1.0,
];
foreach ($phpFile === null ? [] : explode(',', $phpFile) as $file) {
    if (!is_readable($file)) continue;
    $php = json_decode(file_get_contents($file), true);
    foreach ($php['rows'] as $r) {
        $t = $r['kind'] === 'info' ? null : ($r['kind'] === 'held' ? 1.25 : 1.0);
        $t = $phpTargets[$r['name']] ?? $t;
        $rows[] = [$r['name'], $r['ours_ns'], $r['base_ns'], $t];
    }
}

function fmt(?float $ns): string
{
    if ($ns === null) return '-';
    if ($ns >= 1e6) return sprintf('%.2f ms', $ns / 1e6);
    if ($ns >= 1e3) return sprintf('%.2f us', $ns / 1e3);
    return sprintf('%.0f ns', $ns);
}

$missed = 0;
echo "| operation | ours | baseline | ratio | target | met? |\n";
echo "|---|---:|---:|---:|---:|---|\n";
foreach ($rows as [$op, $ours, $base, $target]) {
    $ratio = $base ? $ours / $base : null;
    $met = $target === null || $ratio === null ? '-' : ($ratio <= $target ? 'yes' : 'NO');
    if ($met === 'NO') $missed++;
    printf("| %s | %s | %s | %s | %s | %s |\n", $op, fmt($ours), fmt($base),
           $ratio === null ? '-' : sprintf('%.2fx', $ratio),
           $target === null ? '-' : sprintf('<= %.2fx', $target), $met);
}
printf("\n%d target(s) missed\n", $missed);
