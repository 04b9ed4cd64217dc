<?php
// Soak: one PHP process calling every morvane function, in a mix, CALLS
// times (default 100000), each result checked; failures on purpose are part
// of the mix, so the error paths run as often as the good ones. Request
// memory (memory_get_usage) and resident memory (VmRSS) are sampled along
// the way; after a warm-up both must stay flat.
//
// Usage: php -n -d extension=/path/build/default/php8/morvane.so robustness/soak.php
//            [--calls N] [--fixtures DIR] [--samples N]
//   DIR holds demo-key.sealed, demo-cert.der and demo-password (default:
//   the repository's examples/).

$opt = getopt('', ['calls:', 'fixtures:', 'samples:']);
$calls = (int)($opt['calls'] ?? 100000);
$samples = max(4, (int)($opt['samples'] ?? 20));
$dir = $opt['fixtures'] ?? dirname(__DIR__) . '/examples';
require __DIR__ . '/fixtures.inc';
[$sealed, $cert, $password] = robustness_fixtures($dir);

$warnings = 0;
$lastWarning = '';
set_error_handler(function (int $no, string $msg) use (&$warnings, &$lastWarning) {
    $warnings++;
    $lastWarning = $msg;
    return true;
});

$failures = 0;
function check(bool $ok, string $what): void
{
    global $failures, $n;
    if (!$ok) {
        $failures++;
        if ($failures <= 20) fwrite(STDERR, "call $n: check failed: $what\n");
    }
}
// A call that must fail: an integer result code and exactly its warning.
function refused($r, string $message, ?int $code = null): bool
{
    global $warnings, $lastWarning;
    $ok = is_int($r) && $r !== 0 && $warnings > 0 && $lastWarning === $message
          && ($code === null || $r === $code);
    $warnings = 0;
    return $ok;
}
function quiet(): bool
{
    global $warnings;
    $ok = $warnings === 0;
    $warnings = 0;
    return $ok;
}

$certid = getCertID($cert);
$pubkey = getPublicKey($cert);
if (!is_array($certid) || !is_array($pubkey)) {
    fwrite(STDERR, "the demo certificate does not load\n");
    exit(1);
}
$desKey = str_repeat("k3y", 8);
$desKeyRef = genDESKey(24, "4711");

// Each entry: weight, closure making one or two calls, checking them and
// returning how many it made.
$state = ['sig' => null, 'sigdata' => null, 'pubenc' => null, 'privenc' => null,
          'data' => null];
$ops = [
    [6, function () use (&$state, $sealed, $password) {
        $d = random_bytes(random_int(1, 2000));
        $r = sign($d, $sealed, $password);
        check(is_array($r) && $r['len'] === 128 && quiet(), 'sign');
        $state['sig'] = $r['signature'] ?? null;
        $state['sigdata'] = $d;
        return 1;
    }],
    [6, function () use (&$state, $cert) {
        if ($state['sig'] === null) return 0;
        $r = verifySign($state['sigdata'], $cert, $state['sig']);
        check($r === 0 && quiet(), 'verifySign of a good signature');
        $bad = $state['sigdata'] . 'x';
        check(refused(verifySign($bad, $cert, $state['sig']), 'RSA verify error!', -19),
              'verifySign of altered data');
        return 2;
    }],
    [6, function () use (&$state, $cert) {
        $d = random_bytes(random_int(1, 117 * 32));
        $state['data'] = $d;
        $r = publicEncryptCert($d, $cert);
        check(is_array($r) && $r['len'] === 128 * intdiv(strlen($d) + 116, 117) && quiet(),
              'publicEncryptCert');
        $state['pubenc'] = $r['encryption'] ?? null;
        return 1;
    }],
    [6, function () use (&$state, $sealed, $password) {
        if ($state['pubenc'] === null) return 0;
        $r = privateDecryptPwd($state['pubenc'], $sealed, $password);
        check(is_array($r) && $r['decryption'] === $state['data'] && quiet(),
              'privateDecryptPwd opens publicEncryptCert');
        return 1;
    }],
    [6, function () use (&$state, $sealed, $password) {
        $d = random_bytes(random_int(1, 117 * 32));
        $state['data2'] = $d;
        $r = privateEncryptPwd($d, $sealed, $password);
        check(is_array($r) && $r['len'] === 128 * intdiv(strlen($d) + 116, 117) && quiet(),
              'privateEncryptPwd');
        $state['privenc'] = $r['encryption'] ?? null;
        return 1;
    }],
    [6, function () use (&$state, $cert) {
        if ($state['privenc'] === null) return 0;
        $r = publicDecryptCert($state['privenc'], $cert);
        check(is_array($r) && $r['decryption'] === $state['data2'] && quiet(),
              'publicDecryptCert opens privateEncryptPwd');
        return 1;
    }],
    [8, function () use ($cert, $certid, $pubkey) {
        check(getCertID($cert) === $certid && quiet(), 'getCertID');
        check(getPublicKey($cert) === $pubkey && quiet(), 'getPublicKey');
        return 2;
    }],
    [10, function () {
        $d = random_bytes(random_int(1, 3072));
        $e = base64enc($d);
        check(is_array($e) && $e['encode'] === base64_encode($d) && quiet(), 'base64enc');
        $b = base64dec($e['encode']);
        check(is_array($b) && $b['decode'] === $d && quiet(), 'base64dec');
        return 2;
    }],
    [10, function () use ($desKey) {
        $d = str_replace("\0", "\1", random_bytes(random_int(1, 1055)));
        $e = desEncrypt($d, $desKey);
        check(is_array($e) && $e['len'] === 8 * (intdiv(strlen($d), 8) + 1) && quiet(),
              'desEncrypt');
        $r = desDecrypt($e['encryption'], $desKey);
        check(is_array($r) && $r['decryption'] === $d && quiet(), 'desDecrypt');
        return 2;
    }],
    [6, function () use ($desKeyRef) {
        check(genDESKey(24, "4711") === $desKeyRef && quiet(), 'genDESKey repeats');
        $k = genDESKey(random_int(1, 1024), (string)random_int(0, 1 << 30));
        check(is_array($k) && $k['len'] === strlen($k['key']) && quiet(), 'genDESKey');
        return 2;
    }],
    [1, function () {
        check(confirm_morvane_compiled('soak') !== null && quiet(), 'confirm_morvane_compiled');
        return 1;
    }],
    [1, function () use ($password) {
        $r = genRSAKeyPwd(1024, '', $password);
        check(is_array($r) && $r['publen'] === 140 && $r['prilen'] === strlen($r['private'])
              && quiet(), 'genRSAKeyPwd');
        return 1;
    }],
    // Failures on purpose: each must give its warning and an integer.
    [8, function () use ($sealed, $cert, $password) {
        switch (random_int(0, 13)) {
            case 0: check(refused(sign('data', $sealed, 'wrong password'), 'RSA sign error!', -6),
                          'sign, wrong password'); break;
            case 1: check(refused(sign('', $sealed, $password), 'RSA sign error!', -1),
                          'sign, empty data'); break;
            case 2: check(refused(privateDecryptPwd(random_bytes(256), $sealed, $password),
                                  'RSA private key decrypt error!'), 'privateDecryptPwd, garbage'); break;
            case 3: check(refused(privateEncryptPwd('x', $sealed, 'nope'),
                                  'RSA private key encrypt error!'), 'privateEncryptPwd, wrong password'); break;
            case 4: check(refused(publicDecryptCert(random_bytes(128), $cert),
                                  'RSA public key Decrypt error!', -8), 'publicDecryptCert, garbage'); break;
            case 5: check(refused(publicEncryptCert('x', random_bytes(300)),
                                  'RSA public key encrypt error!'), 'publicEncryptCert, no certificate'); break;
            case 6: check(refused(getCertID(substr($cert, 0, 100)), 'getCertID error!'),
                          'getCertID, truncated'); break;
            case 7: check(refused(getPublicKey(''), 'getPublicKey error!', -1),
                          'getPublicKey, empty'); break;
            case 8: check(refused(base64dec('abc'), 'base64 decode error!', -21),
                          'base64dec, three characters'); break;
            case 9: check(refused(base64enc(''), 'base64 encode error!', -1),
                          'base64enc, empty'); break;
            case 10: check(refused(desEncrypt('', 'key'), 'DES encrypt error!', -1),
                           'desEncrypt, empty'); break;
            case 11: check(refused(genDESKey(0, '1'), 'generate DES key error!', -1),
                           'genDESKey, count 0'); break;
            case 12: check(refused(genRSAKeyPwd(0, '', 'pw'), 'generate RSA key error!', -1),
                           'genRSAKeyPwd, size 0'); break;
            default: check(refused(verifySign('data', $cert, random_bytes(128)),
                                   'RSA verify error!'), 'verifySign, garbage signature'); break;
        }
        return 1;
    }],
];
$wheel = [];
foreach ($ops as $i => [$w]) for ($j = 0; $j < $w; $j++) $wheel[] = $i;

function rssKb(): int
{
    $s = @file_get_contents('/proc/self/status');
    return ($s !== false && preg_match('/^VmRSS:\s+(\d+)/m', $s, $m)) ? (int)$m[1] : -1;
}

$every = max(1, intdiv($calls, $samples));
$points = [];
$t0 = hrtime(true);
$next = $every;
for ($n = 0; $n < $calls;) {
    $n += $ops[$wheel[random_int(0, count($wheel) - 1)]][1]();
    if ($n >= $next) {
        $points[] = [$n, memory_get_usage(), memory_get_usage(true), rssKb()];
        $next += $every;
    }
}
$secs = (hrtime(true) - $t0) / 1e9;

// Growth after the warm-up (the first tenth of the run, at least one sample).
$warm = $points[max(0, intdiv(count($points), 10) - 1)];
$last = end($points);
$growth = $last[1] - $warm[1];
$rssGrowth = $last[3] - $warm[3];
printf("soak: %d calls in %.1f s, %d failed checks\n", $calls, $secs, $failures);
printf("%10s %14s %14s %10s\n", 'call', 'usage (B)', 'real usage (B)', 'VmRSS (kB)');
foreach ($points as [$c, $u, $r, $rss]) printf("%10d %14d %14d %10d\n", $c, $u, $r, $rss);
printf("growth after call %d: memory_get_usage %+d B, VmRSS %+d kB\n", $warm[0], $growth, $rssGrowth);
// Flat: request memory within 64 KiB (PHP's own caches) and resident
// memory within 4 MiB (allocator noise) of the warmed-up figures.
$flat = abs($growth) <= 65536 && $rssGrowth <= 4096;
echo $flat ? "memory: flat\n" : "memory: GROWING\n";
exit($failures === 0 && $flat ? 0 : 1);
