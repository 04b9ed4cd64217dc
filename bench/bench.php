<?php
// PHP-level benchmark: each function of the morvane module beside its
// ext/openssl (or PHP built-in) counterpart, in one process, rounds of the
// two interleaved; the median of each side's rounds is reported.
//
// Usage: php -n -d extension=/path/build/default/php8/morvane.so bench/bench.php
//            --keytool PATH [--json OUT] [--rounds N] [--round-ms MS]
//            [--set percall|held|scale] [--module PATH] [--scale-ms MS]
//            [--scale-max N] [--clock wall|cpu]
//
// --clock cpu times the process's own CPU time (getrusage, user and
// system) instead of the wall clock: on a machine loaded by other work the
// time spent waiting for a core then does not count.
//
// Sets of rows:
//   percall (default)  every call decodes its key or certificate on both
//                      sides; run it with the certificate cache off
//                      (MORVANE_CERT_CACHE=0), so no row has a cache hit.
//   held               ext/openssl holds its key or certificate resource;
//                      morvane finds its certificate in the certificate
//                      cache and, run with -d morvane.sealed_key_cache=N, its
//                      unsealed key in the sealed-key cache.
//   scale              N processes signing in parallel against one process
//                      (bench/scale_worker.php, loading the module --module),
//                      printed as a table.
//
// Fixtures are made at start-up: a 1024-bit RSA key with openssl_pkey_new,
// its self-signed certificate with openssl_csr_sign (DER for morvane, PEM
// for ext/openssl), and its sealed form with `morvane-keytool seal`, so
// both sides work with the same key pair. Before anything is timed, each
// morvane result is checked by its ext/openssl peer.

$opt = getopt('', ['keytool:', 'json:', 'rounds:', 'round-ms:', 'set:', 'scale-ms:',
                   'scale-max:', 'module:', 'clock:']);
$set = $opt['set'] ?? 'percall';
if (!in_array($set, ['percall', 'held', 'scale'], true)) {
    fwrite(STDERR, "--set percall|held|scale\n");
    exit(2);
}
$keytool = $opt['keytool'] ?? '';
$rounds = (int)($opt['rounds'] ?? 7);
$roundNs = (int)($opt['round-ms'] ?? 60) * 1000000;
if (!function_exists('publicEncryptCert')) {
    fwrite(STDERR, "the morvane module is not loaded\n");
    exit(2);
}
if ($keytool === '' || !is_executable($keytool)) {
    fwrite(STDERR, "--keytool PATH (morvane-keytool) is required\n");
    exit(2);
}

function fail(string $what): void
{
    fwrite(STDERR, "bench set-up failed: $what\n");
    while (($e = openssl_error_string()) !== false) fwrite(STDERR, "  $e\n");
    exit(1);
}

// ---- fixtures ---------------------------------------------------------
$dir = sys_get_temp_dir() . '/morvane-bench-' . getmypid();
@mkdir($dir, 0700);
register_shutdown_function(function () use ($dir) {
    foreach (glob("$dir/*") as $f) unlink($f);
    @rmdir($dir);
});
$password = 'bench-password-0123';
$pkey = openssl_pkey_new(['private_key_bits' => 1024,
                          'private_key_type' => OPENSSL_KEYTYPE_RSA]) or fail('openssl_pkey_new');
openssl_pkey_export($pkey, $keyPem) or fail('openssl_pkey_export');
$csr = openssl_csr_new(['countryName' => 'AA', 'organizationName' => 'Bench',
                        'commonName' => 'Bench Key'], $pkey, ['digest_alg' => 'sha256'])
    or fail('openssl_csr_new');
$x509 = openssl_csr_sign($csr, null, $pkey, 365, ['digest_alg' => 'sha256']) or fail('openssl_csr_sign');
openssl_x509_export($x509, $certPem) or fail('openssl_x509_export');
$certDer = base64_decode(preg_replace('/-----[^-]+-----|\s+/', '', $certPem));
file_put_contents("$dir/key.pem", $keyPem);
file_put_contents("$dir/pw", $password . "\n");
$cmd = escapeshellarg($keytool) . ' seal --in ' . escapeshellarg("$dir/key.pem") .
       ' --out ' . escapeshellarg("$dir/key.sealed") . ' --password-file ' .
       escapeshellarg("$dir/pw") . ' 2>&1';
exec($cmd, $out, $rc);
if ($rc !== 0) fail("keytool seal: " . implode("\n", $out));
$sealed = file_get_contents("$dir/key.sealed");

$data1k = random_bytes(1024);
$data3k = random_bytes(3072);
$data32 = random_bytes(32);
$data1m = random_bytes(1 << 20);
$data4k = random_bytes(4096);
$data64k = random_bytes(64 << 10);
$b64_32 = base64_encode($data32);
$b64_1m = base64_encode($data1m);
$desKey = random_bytes(24);
$desIv = str_repeat("\x00", 8);  // the module's fixed vector: 8 x 0x00
$pubRes = openssl_pkey_get_public($certPem) or fail('openssl_pkey_get_public');
$privRes = openssl_pkey_get_private($keyPem) or fail('openssl_pkey_get_private');

// ---- peers check each morvane result -------------------------------------
function need(bool $ok, string $what): void
{
    if (!$ok) fail("check: $what");
}
function chunks(string $s, int $n): array
{
    return $s === '' ? [] : str_split($s, $n);
}

$r = sign($data1k, $sealed, $password);
need(is_array($r) && $r['len'] === 128, 'sign');
$sig = $r['signature'];
openssl_public_decrypt($sig, $digest, $pubRes, OPENSSL_PKCS1_PADDING);
need($digest === sha1($data1k, true), 'sign opens with openssl_public_decrypt to SHA-1');
need(verifySign($data1k, $certDer, $sig) === 0, 'verifySign');
openssl_sign($data1k, $osig, $privRes, OPENSSL_ALGO_SHA1) or fail('openssl_sign');

$r = publicEncryptCert($data1k, $certDer);
need(is_array($r) && $r['len'] === 9 * 128, 'publicEncryptCert');
$pubEnc = $r['encryption'];
$plain = '';
foreach (chunks($pubEnc, 128) as $b) {
    openssl_private_decrypt($b, $p, $privRes, OPENSSL_PKCS1_PADDING) or fail('openssl_private_decrypt');
    $plain .= $p;
}
need($plain === $data1k, 'publicEncryptCert opens with openssl_private_decrypt');
$r = privateDecryptPwd($pubEnc, $sealed, $password);
need(is_array($r) && $r['decryption'] === $data1k, 'privateDecryptPwd');
$r = privateEncryptPwd($data1k, $sealed, $password);
need(is_array($r) && $r['len'] === 9 * 128, 'privateEncryptPwd');
$privEnc = $r['encryption'];
$plain = '';
foreach (chunks($privEnc, 128) as $b) {
    openssl_public_decrypt($b, $p, $pubRes, OPENSSL_PKCS1_PADDING) or fail('openssl_public_decrypt');
    $plain .= $p;
}
need($plain === $data1k, 'privateEncryptPwd opens with openssl_public_decrypt');
$r = publicDecryptCert($privEnc, $certDer);
need(is_array($r) && $r['decryption'] === $data1k, 'publicDecryptCert');

$r = desEncrypt($data1k, $desKey);
$oenc = openssl_encrypt($data1k, 'des-ede3-cbc', $desKey, OPENSSL_RAW_DATA, $desIv);
need($oenc !== false, 'openssl_encrypt des-ede3-cbc');
need(is_array($r) && $r['encryption'] === $oenc, 'desEncrypt gives the bytes of openssl_encrypt');
$desCt = $oenc;
$desPlain = str_replace("\0", "\1", $data1k);  // desDecrypt stops at a zero byte
$desCtNz = openssl_encrypt($desPlain, 'des-ede3-cbc', $desKey, OPENSSL_RAW_DATA, $desIv);
// Ciphertexts of data without a zero byte, so that desDecrypt returns all of it.
$desCt32 = openssl_encrypt(str_replace("\0", "\1", $data32), 'des-ede3-cbc', $desKey, OPENSSL_RAW_DATA, $desIv);
$desCt1m = openssl_encrypt(str_replace("\0", "\1", $data1m), 'des-ede3-cbc', $desKey, OPENSSL_RAW_DATA, $desIv);
$r = desDecrypt($desCt1m, $desKey);
need(is_array($r) && $r['decryption'] === str_replace("\0", "\1", $data1m), 'desDecrypt 1 MiB');
$r = desEncrypt($data1m, $desKey);
need(is_array($r) && $r['encryption'] === openssl_encrypt($data1m, 'des-ede3-cbc', $desKey, OPENSSL_RAW_DATA, $desIv), 'desEncrypt 1 MiB');
$r = base64enc($data1m);
need(is_array($r) && $r['encode'] === $b64_1m, 'base64enc 1 MiB');
$r = desDecrypt($desCtNz, $desKey);
need(is_array($r) && $r['decryption'] === $desPlain, 'desDecrypt opens openssl_encrypt output');

$r = base64enc($data3k);
need(is_array($r) && $r['encode'] === base64_encode($data3k), 'base64enc gives base64_encode');
$b64 = $r['encode'];
$r = base64dec($b64);
need(is_array($r) && $r['decode'] === $data3k, 'base64dec');

$r = getPublicKey($certDer);
need(is_array($r) && $r['len'] === 140, 'getPublicKey');
$r = getCertID($certDer);
$subject = implode("\r\n", array_values(openssl_x509_parse($certPem)['subject']));
need(is_array($r) && $r['certid'] === $subject, 'getCertID gives the subject values');

// ext/openssl's RSA call over the input in pieces of $piece bytes, with
// PKCS#1 v1.5 padding, as the chunked morvane functions work.
function pieces(string $fn, string $in, int $piece, $key): string
{
    $o = '';
    foreach (str_split($in, $piece) as $c) {
        $fn($c, $out, $key, OPENSSL_PKCS1_PADDING);
        $o .= $out;
    }
    return $o;
}

// ---- N processes signing against one ----------------------------------------
// Each worker is a PHP process of its own, started by proc_open; all wait
// for one start time and sign until one end time. Every count of processes
// is run three times, the median counts.
function scaleRun(int $n, int $ms, string $dir): float
{
    $start = microtime(true) + 0.3 + 0.02 * $n;
    $end = $start + $ms / 1000;
    $procs = [];
    for ($i = 0; $i < $n; $i++) {
        $cmd = [PHP_BINARY, '-n', '-d', 'extension=' . $GLOBALS['moduleFile'],
                __DIR__ . '/scale_worker.php', "$dir/key.sealed", "$dir/pw",
                sprintf('%.6f', $start), sprintf('%.6f', $end)];
        $p = proc_open($cmd, [1 => ['pipe', 'w']], $pipes);
        if (!is_resource($p)) fail('proc_open');
        $procs[] = [$p, $pipes[1]];
    }
    $total = 0;
    foreach ($procs as [$p, $out]) {
        $count = trim(stream_get_contents($out));
        fclose($out);
        if (proc_close($p) !== 0 || !preg_match('/^[0-9]+$/', $count)) fail('scale worker');
        $total += (int)$count;
    }
    return $total / ($ms / 1000);
}

if ($set === 'scale') {
    $moduleFile = $opt['module'] ?? '';
    if ($moduleFile === '') fail('--module PATH (the morvane.so the workers load)');
    $ms = (int)($opt['scale-ms'] ?? 1000);
    $cores = (int)trim((string)shell_exec('nproc')) ?: 1;
    $max = min((int)($opt['scale-max'] ?? $cores), $cores);
    $counts = [];
    for ($n = 1; $n < $max; $n *= 2) $counts[] = $n;
    $counts[] = $max;
    echo "| operation | processes | calls/s | vs one process | target | met? |\n";
    echo "|---|---:|---:|---:|---:|---|\n";
    $one = 0;
    $missed = 0;
    foreach ($counts as $n) {
        $r = [];
        for ($i = 0; $i < 3; $i++) $r[] = scaleRun($n, $ms, $dir);
        sort($r);
        $rate = $r[1];
        if ($n === 1) $one = $rate;
        $speedup = $rate / $one;
        $met = $speedup >= 0.8 * $n;
        if (!$met) $missed++;
        printf("| php_sign_1KiB | %d | %.0f | %.2fx | >= %.2fx | %s |\n", $n, $rate,
               $speedup, 0.8 * $n, $met ? 'yes' : 'NO');
    }
    printf("\n%d process-scaling target(s) missed\n", $missed);
    exit(0);
}

// ---- the pairs -----------------------------------------------------------
// Each closure performs one complete operation. "base" is ext/openssl's way
// to get the same result; where the key is parsed in the timed call on the
// morvane side (always: sealed key or DER certificate per call), the
// per-call baseline parses its PEM each call too.
$pairs = [
    'php_sign_1KiB' => [
        fn() => sign($data1k, $sealed, $password),
        fn() => openssl_sign($data1k, $s, $keyPem, OPENSSL_ALGO_SHA1)],
    'php_sign_1KiB_heldkey' => [
        fn() => sign($data1k, $sealed, $password),
        fn() => openssl_sign($data1k, $s, $privRes, OPENSSL_ALGO_SHA1), 'info'],
    'php_verifySign_1KiB' => [
        fn() => verifySign($data1k, $certDer, $sig),
        fn() => openssl_verify($data1k, $osig, $certPem, OPENSSL_ALGO_SHA1)],
    'php_publicEncryptCert_1KiB' => [
        fn() => publicEncryptCert($data1k, $certDer),
        fn() => pieces('openssl_public_encrypt', $data1k, 117, openssl_pkey_get_public($certPem))],
    'php_publicDecryptCert_1KiB' => [
        fn() => publicDecryptCert($privEnc, $certDer),
        fn() => pieces('openssl_public_decrypt', $privEnc, 128, openssl_pkey_get_public($certPem))],
    'php_privateEncryptPwd_1KiB' => [
        fn() => privateEncryptPwd($data1k, $sealed, $password),
        fn() => pieces('openssl_private_encrypt', $data1k, 117, openssl_pkey_get_private($keyPem))],
    'php_privateDecryptPwd_1KiB' => [
        fn() => privateDecryptPwd($pubEnc, $sealed, $password),
        fn() => pieces('openssl_private_decrypt', $pubEnc, 128, openssl_pkey_get_private($keyPem))],
    'php_desEncrypt_1KiB' => [
        fn() => desEncrypt($data1k, $desKey),
        fn() => openssl_encrypt($data1k, 'des-ede3-cbc', $desKey, OPENSSL_RAW_DATA, $desIv)],
    'php_desDecrypt_1KiB' => [
        fn() => desDecrypt($desCtNz, $desKey),
        fn() => openssl_decrypt($desCtNz, 'des-ede3-cbc', $desKey, OPENSSL_RAW_DATA, $desIv)],
    'php_desEncrypt_32B' => [
        fn() => desEncrypt($data32, $desKey),
        fn() => openssl_encrypt($data32, 'des-ede3-cbc', $desKey, OPENSSL_RAW_DATA, $desIv)],
    'php_desDecrypt_32B' => [
        fn() => desDecrypt($desCt32, $desKey),
        fn() => openssl_decrypt($desCt32, 'des-ede3-cbc', $desKey, OPENSSL_RAW_DATA, $desIv)],
    'php_desEncrypt_1MiB' => [
        fn() => desEncrypt($data1m, $desKey),
        fn() => openssl_encrypt($data1m, 'des-ede3-cbc', $desKey, OPENSSL_RAW_DATA, $desIv)],
    'php_desDecrypt_1MiB' => [
        fn() => desDecrypt($desCt1m, $desKey),
        fn() => openssl_decrypt($desCt1m, 'des-ede3-cbc', $desKey, OPENSSL_RAW_DATA, $desIv)],
    'php_privateEncryptPwd_4KiB' => [
        fn() => privateEncryptPwd($data4k, $sealed, $password),
        fn() => pieces('openssl_private_encrypt', $data4k, 117, openssl_pkey_get_private($keyPem)), 'info'],
    'php_privateEncryptPwd_64KiB' => [
        fn() => privateEncryptPwd($data64k, $sealed, $password),
        fn() => pieces('openssl_private_encrypt', $data64k, 117, openssl_pkey_get_private($keyPem)), 'info'],
    'php_base64enc_3KiB' => [
        fn() => base64enc($data3k),
        fn() => base64_encode($data3k)],
    'php_base64dec_3KiB' => [
        fn() => base64dec($b64),
        fn() => base64_decode($b64)],
    'php_base64enc_32B' => [
        fn() => base64enc($data32),
        fn() => base64_encode($data32)],
    'php_base64dec_32B' => [
        fn() => base64dec($b64_32),
        fn() => base64_decode($b64_32)],
    'php_base64enc_1MiB' => [
        fn() => base64enc($data1m),
        fn() => base64_encode($data1m)],
    'php_base64dec_1MiB' => [
        fn() => base64dec($b64_1m),
        fn() => base64_decode($b64_1m)],
    'php_getPublicKey' => [
        fn() => getPublicKey($certDer),
        fn() => openssl_pkey_get_details(openssl_pkey_get_public($certPem))],
    'php_getCertID' => [
        fn() => getCertID($certDer),
        fn() => openssl_x509_parse($certPem)['subject']],
    'php_genRSAKeyPwd_1024' => [
        fn() => genRSAKeyPwd(1024, '', $password),
        fn() => openssl_pkey_new(['private_key_bits' => 1024,
                                  'private_key_type' => OPENSSL_KEYTYPE_RSA]), 'slow'],
];

// ext/openssl holding its resources; morvane from its caches. Targets:
// at least 0.8 times as fast (a time ratio of at most 1.25).
$heldPairs = [
    'php_sign_1KiB_keycache' => [
        fn() => sign($data1k, $sealed, $password),
        fn() => openssl_sign($data1k, $s, $privRes, OPENSSL_ALGO_SHA1), 'held'],
    'php_verifySign_1KiB_cached' => [
        fn() => verifySign($data1k, $certDer, $sig),
        fn() => openssl_verify($data1k, $osig, $pubRes, OPENSSL_ALGO_SHA1), 'held'],
    'php_publicEncryptCert_1KiB_cached' => [
        fn() => publicEncryptCert($data1k, $certDer),
        fn() => pieces('openssl_public_encrypt', $data1k, 117, $pubRes), 'held'],
    'php_publicDecryptCert_1KiB_cached' => [
        fn() => publicDecryptCert($privEnc, $certDer),
        fn() => pieces('openssl_public_decrypt', $privEnc, 128, $pubRes), 'info'],
    'php_privateEncryptPwd_1KiB_keycache' => [
        fn() => privateEncryptPwd($data1k, $sealed, $password),
        fn() => pieces('openssl_private_encrypt', $data1k, 117, $privRes), 'info'],
    'php_privateEncryptPwd_4KiB_keycache' => [
        fn() => privateEncryptPwd($data4k, $sealed, $password),
        fn() => pieces('openssl_private_encrypt', $data4k, 117, $privRes), 'info'],
    'php_privateEncryptPwd_64KiB_keycache' => [
        fn() => privateEncryptPwd($data64k, $sealed, $password),
        fn() => pieces('openssl_private_encrypt', $data64k, 117, $privRes), 'held'],
    'php_privateDecryptPwd_1KiB_keycache' => [
        fn() => privateDecryptPwd($pubEnc, $sealed, $password),
        fn() => pieces('openssl_private_decrypt', $pubEnc, 128, $privRes), 'info'],
    'php_getPublicKey_cached' => [
        fn() => getPublicKey($certDer),
        fn() => openssl_pkey_get_details($pubRes), 'info'],
];
if ($set === 'held') {
    $pairs = $heldPairs;
}

// Nanoseconds on the clock chosen with --clock.
$cpuClock = ($opt['clock'] ?? 'wall') === 'cpu';
function now(): float
{
    global $cpuClock;
    if (!$cpuClock) return (float)hrtime(true);
    $r = getrusage();
    return (($r['ru_utime.tv_sec'] + $r['ru_stime.tv_sec']) * 1e6 +
            $r['ru_utime.tv_usec'] + $r['ru_stime.tv_usec']) * 1e3;
}

// Calls per round so that a round takes about $roundNs.
function calibrate(callable $f, int $roundNs): int
{
    $n = 1;
    for (;;) {
        $t = now();
        for ($i = 0; $i < $n; $i++) $f();
        $dt = now() - $t;
        if ($dt > $roundNs / 4 || $n >= 1 << 20) {
            return max(1, (int)($n * $roundNs / max($dt, 1)));
        }
        $n *= 4;
    }
}

function timeRound(callable $f, int $n): float
{
    $t = now();
    for ($i = 0; $i < $n; $i++) $f();
    return (now() - $t) / $n;
}

function median(array $v): float
{
    sort($v);
    $c = count($v);
    return $c % 2 ? $v[intdiv($c, 2)] : ($v[$c / 2 - 1] + $v[$c / 2]) / 2;
}

$rows = [];
foreach ($pairs as $name => $pair) {
    [$ours, $base] = $pair;
    $kind = $pair[2] ?? '';
    $r = $kind === 'slow' ? max($rounds, 15) : $rounds;
    $rn = $kind === 'slow' ? $roundNs * 4 : $roundNs;
    $no = calibrate($ours, $rn);
    $nb = calibrate($base, $rn);
    $to = $tb = [];
    for ($i = 0; $i < $r; $i++) {
        $to[] = timeRound($ours, $no);
        $tb[] = timeRound($base, $nb);
    }
    $row = ['name' => $name, 'ours_ns' => median($to), 'base_ns' => median($tb),
            'kind' => $kind];
    $rows[] = $row;
    fprintf(STDERR, "%-30s ours %12.0f ns  base %12.0f ns\n", $name, $row['ours_ns'], $row['base_ns']);
}

$json = json_encode(['php_version' => PHP_VERSION, 'openssl' => OPENSSL_VERSION_TEXT,
                     'rows' => $rows], JSON_PRETTY_PRINT);
if (isset($opt['json'])) {
    file_put_contents($opt['json'], $json . "\n");
} else {
    echo $json, "\n";
}
