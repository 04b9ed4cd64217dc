<?php
// Bad input, function by function: empty, huge, zero bytes, wrong types,
// random bytes, truncated or altered ciphertexts, signatures and
// certificates, wrong passwords, absurd sizes and counts. Prints one
// Markdown table row per case with what the call gave back: its result,
// its warning, or the exception PHP 8 raised before the call.
//
// Usage: php -n -d extension=/path/build/default/php8/morvane.so robustness/badinput.php
//            --module /path/build/default/php8/morvane.so [--fixtures DIR]
//   --module: the module again, for the cases that run in a child process;
//   DIR: demo-key.sealed, demo-cert.der, demo-password (default examples/).
// Cases that may end the process (memory) or take long run in a child PHP
// of their own with a time limit.

$opt = getopt('', ['fixtures:', 'module:']);
$module = $opt['module'] ?? '';
$dir = $opt['fixtures'] ?? dirname(__DIR__) . '/examples';
require __DIR__ . '/fixtures.inc';
[$sealed, $cert, $pw] = robustness_fixtures($dir);

$warnings = [];
set_error_handler(function (int $no, string $msg) use (&$warnings) {
    $warnings[] = $msg;
    return true;
});

function describe($r): string
{
    if (is_array($r)) {
        if ($r === []) return 'empty array';
        $parts = [];
        foreach ($r as $k => $v) {
            $parts[] = is_string($v) ? "$k: " . strlen($v) . ' B' : "$k=$v";
        }
        return 'array (' . implode(', ', $parts) . ')';
    }
    if (is_int($r)) return "int $r";
    if ($r === null) return 'NULL';
    if (is_string($r)) return 'string(' . strlen($r) . ')';
    return gettype($r);
}

function md(string $s): string
{
    return str_replace(['|', "\n"], ['\\|', ' '], $s);
}

$rows = [];
function run(string $fn, string $case, callable $call): void
{
    global $warnings, $rows;
    $warnings = [];
    try {
        $r = $call();
        $got = describe($r);
    } catch (\Throwable $e) {
        $got = get_class($e) . ': ' . $e->getMessage();
    }
    $w = $warnings ? '"' . implode('" "', $warnings) . '"' : '-';
    $rows[] = [$fn, $case, $got, $w];
}

// A case in a child process: what it printed, or how it ended.
function isolated(string $fn, string $case, string $code, int $seconds): void
{
    global $rows;
    global $module;
    $cmd = ['timeout', (string)$seconds, PHP_BINARY, '-n', '-d', "extension=$module"];
    global $fixdir;
    $prelude = '$d = ' . var_export($fixdir, true) . '; foreach (["sealed", "cert", "pw", "data", "sig", "pubEnc", "privEnc", "desKey", "desCt"] as $v) $$v = file_get_contents("$d/$v"); $huge = str_repeat("\xA5", 16 << 20);';
    array_push($cmd, '-r', $prelude . 'set_error_handler(function($n,$m){echo "warning: $m\n";return true;});' .
               'try { $r = ' . $code . '; echo is_array($r) ? "array(" . implode(",", array_map(fn($k,$v)=>is_string($v)?"$k: ".strlen($v)." B":"$k=$v", array_keys($r), $r)) . ")" : (is_int($r) ? "int $r" : gettype($r)); }' .
               ' catch (\Throwable $e) { echo get_class($e), ": ", $e->getMessage(); }');
    $p = proc_open($cmd, [1 => ['pipe', 'w'], 2 => ['pipe', 'w']], $pipes);
    $out = stream_get_contents($pipes[1]);
    $err = stream_get_contents($pipes[2]);
    $rc = proc_close($p);
    $lines = array_values(array_filter(array_map('trim', explode("\n", $out . "\n" . $err))));
    $warn = [];
    $res = [];
    foreach ($lines as $l) {
        if (str_starts_with($l, 'warning: ')) $warn[] = substr($l, 9);
        elseif ($l !== '') $res[] = preg_replace('/ in Command line code.*$/', '', $l);
    }
    if ($rc === 124) $res[] = "still running after {$seconds} s (stopped)";
    elseif ($rc !== 0) $res[] = "process exit $rc";
    $rows[] = [$fn, $case, implode('; ', $res) ?: '-',
               $warn ? '"' . implode('" "', $warn) . '"' : '-'];
}

$data = 'The quick brown fox jumps over the lazy dog';
$huge = str_repeat("\xA5", 16 << 20);
$zeros = str_repeat("\0", 300);
$rand = random_bytes(300);
$sig = sign($data, $sealed, $pw)['signature'];
$pubEnc = publicEncryptCert($data, $cert)['encryption'];
$privEnc = privateEncryptPwd($data, $sealed, $pw)['encryption'];
$desKey = str_repeat('0123456789ab', 2);
$desCt = desEncrypt($data, $desKey)['encryption'];
$b64 = base64enc($data)['encode'];
// The fixtures again, as files, for the child processes.
$fixdir = sys_get_temp_dir() . '/morvane-badinput-' . getmypid();
@mkdir($fixdir, 0700);
foreach (['sealed', 'cert', 'pw', 'data', 'sig', 'pubEnc', 'privEnc', 'desKey', 'desCt'] as $v) {
    file_put_contents("$fixdir/$v", $$v);
}
register_shutdown_function(function () use ($fixdir) {
    foreach (glob("$fixdir/*") as $f) unlink($f);
    @rmdir($fixdir);
});
$flip = function (string $s, int $i): string { $s[$i] = chr(ord($s[$i]) ^ 0x01); return $s; };
$pem = "-----BEGIN CERTIFICATE-----\n" . chunk_split(base64_encode($cert), 64, "\n") .
       "-----END CERTIFICATE-----\n";
$ecKey = openssl_pkey_new(['private_key_type' => OPENSSL_KEYTYPE_EC, 'curve_name' => 'prime256v1']);
$ecCert = '';
if ($ecKey !== false) {
    $x = openssl_csr_sign(openssl_csr_new(['commonName' => 'EC'], $ecKey), null, $ecKey, 1);
    openssl_x509_export($x, $ecPem);
    $ecCert = base64_decode(preg_replace('/-----[^-]+-----|\s+/', '', $ecPem));
}

// ---- sign, privateEncryptPwd, privateDecryptPwd ---------------------------
foreach (['sign', 'privateEncryptPwd', 'privateDecryptPwd'] as $f) {
    $in = $f === 'privateDecryptPwd' ? $pubEnc : $data;
    run($f, 'valid', fn() => $f($in, $sealed, $pw));
    run($f, 'empty data', fn() => $f('', $sealed, $pw));
    run($f, 'empty sealed key', fn() => $f($in, '', $pw));
    run($f, 'empty password', fn() => $f($in, $sealed, ''));
    run($f, 'wrong password', fn() => $f($in, $sealed, 'not the password'));
    run($f, 'password + zero byte + more', fn() => $f($in, $sealed, $pw . "\0tail"));
    run($f, 'password of 128 bytes', fn() => $f($in, $sealed, str_repeat('p', 128)));
    run($f, 'password of 200 bytes', fn() => $f($in, $sealed, str_repeat('p', 200)));
    run($f, 'sealed key truncated to 15 bytes', fn() => $f($in, substr($sealed, 0, 15), $pw));
    run($f, 'sealed key truncated by one byte', fn() => $f($in, substr($sealed, 0, -1), $pw));
    run($f, 'sealed key, one byte altered', fn() => $f($in, $flip($sealed, 300), $pw));
    run($f, 'sealed key of random bytes', fn() => $f($in, random_bytes(609), $pw));
    run($f, 'sealed key of 2000 random bytes', fn() => $f($in, random_bytes(2000), $pw));
    run($f, 'sealed key = the certificate', fn() => $f($in, $cert, $pw));
    run($f, 'data of zero bytes', fn() => $f($zeros, $sealed, $pw));
    run($f, 'data of random bytes', fn() => $f($rand, $sealed, $pw));
    isolated($f, 'huge data (16 MiB)', "$f(\$huge, \$sealed, \$pw)", 60);
    run($f, 'data as array (wrong type)', fn() => $f([], $sealed, $pw));
    run($f, 'data as integer', fn() => $f(12345, $sealed, $pw));
    run($f, 'two arguments', fn() => $f($in, $sealed));
    run($f, 'four arguments', fn() => $f($in, $sealed, $pw, 'x'));
}
run('privateDecryptPwd', 'ciphertext truncated by one byte', fn() => privateDecryptPwd(substr($pubEnc, 0, -1), $sealed, $pw));
run('privateDecryptPwd', 'ciphertext, one byte altered', fn() => privateDecryptPwd($flip($pubEnc, 5), $sealed, $pw));
run('privateDecryptPwd', 'ciphertext of another padding type', fn() => privateDecryptPwd($privEnc, $sealed, $pw));
run('privateEncryptPwd', 'data of 4 KiB + 1 (33 blocks)', fn() => privateEncryptPwd(str_repeat('a', 117 * 32 + 1), $sealed, $pw));

// ---- verifySign -------------------------------------------------------------
run('verifySign', 'valid', fn() => verifySign($data, $cert, $sig));
run('verifySign', 'data altered', fn() => verifySign($data . '.', $cert, $sig));
run('verifySign', 'signature, one byte altered', fn() => verifySign($data, $cert, $flip($sig, 60)));
run('verifySign', 'signature truncated', fn() => verifySign($data, $cert, substr($sig, 0, 127)));
run('verifySign', 'empty signature', fn() => verifySign($data, $cert, ''));
run('verifySign', 'signature of random bytes', fn() => verifySign($data, $cert, random_bytes(128)));
isolated('verifySign', 'huge signature (16 MiB)', 'verifySign($data, $cert, $huge)', 60);
run('verifySign', 'empty data', fn() => verifySign('', $cert, $sig));
isolated('verifySign', 'huge data (16 MiB)', 'verifySign($huge, $cert, $sig)', 60);
run('verifySign', 'two arguments', fn() => verifySign($data, $cert));
run('verifySign', 'signature as array', fn() => verifySign($data, $cert, []));

// ---- certificate functions ----------------------------------------------------
$certCases = [
    'valid' => $cert,
    'empty' => '',
    'PEM text instead of DER' => $pem,
    'truncated by one byte' => substr($cert, 0, -1),
    'truncated to 100 bytes' => substr($cert, 0, 100),
    'one byte altered (in the key)' => $flip($cert, 200),
    'random bytes' => random_bytes(600),
    'zero bytes' => $zeros,
    'trailing bytes after the certificate' => $cert . 'trailing',
];
if ($ecCert !== '') $certCases['EC key certificate'] = $ecCert;
foreach ($certCases as $case => $c) {
    run('getCertID', "certificate: $case", fn() => getCertID($c));
    run('getPublicKey', "certificate: $case", fn() => getPublicKey($c));
    run('publicEncryptCert', "certificate: $case", fn() => publicEncryptCert($data, $c));
    run('publicDecryptCert', "certificate: $case", fn() => publicDecryptCert($privEnc, $c));
    if ($case !== 'valid') run('verifySign', "certificate: $case", fn() => verifySign($data, $c, $sig));
}
foreach (['getCertID($huge)', 'getPublicKey($huge)', 'publicEncryptCert($data, $huge)',
          'publicDecryptCert($privEnc, $huge)', 'verifySign($data, $huge, $sig)'] as $code) {
    isolated(strstr($code, '(', true), 'certificate: huge (16 MiB)', $code, 60);
}
run('getCertID', 'array (wrong type)', fn() => getCertID([]));
run('getPublicKey', 'no argument', fn() => getPublicKey());
run('publicEncryptCert', 'empty data', fn() => publicEncryptCert('', $cert));
run('publicEncryptCert', 'data of 4 KiB (36 blocks > 4096 B)', fn() => publicEncryptCert(str_repeat('a', 4096), $cert));
isolated('publicEncryptCert', 'huge data (16 MiB)', 'publicEncryptCert($huge, $cert)', 60);
run('publicDecryptCert', 'ciphertext truncated by one byte', fn() => publicDecryptCert(substr($privEnc, 0, -1), $cert));
run('publicDecryptCert', 'ciphertext, one byte altered', fn() => publicDecryptCert($flip($privEnc, 5), $cert));
run('publicDecryptCert', 'ciphertext of another padding type', fn() => publicDecryptCert($pubEnc, $cert));
run('publicDecryptCert', 'fewer than 128 bytes', fn() => publicDecryptCert(random_bytes(100), $cert));
isolated('publicDecryptCert', 'huge ciphertext (16 MiB)', 'publicDecryptCert($huge, $cert)', 60);

// ---- Base64 -----------------------------------------------------------------
run('base64enc', 'valid', fn() => base64enc($data));
run('base64enc', 'empty', fn() => base64enc(''));
run('base64enc', 'zero bytes', fn() => base64enc($zeros));
run('base64enc', '3072 bytes (4096 characters)', fn() => base64enc(str_repeat('a', 3072)));
run('base64enc', '3073 bytes (beyond 4096 characters)', fn() => base64enc(str_repeat('a', 3073)));
isolated('base64enc', 'huge (16 MiB)', 'base64enc($huge)', 60);
run('base64enc', 'array (wrong type)', fn() => base64enc([]));
run('base64enc', 'two arguments', fn() => base64enc('a', 'b'));
run('base64dec', 'valid', fn() => base64dec($b64));
run('base64dec', 'empty', fn() => base64dec(''));
run('base64dec', 'three characters', fn() => base64dec('abc'));
run('base64dec', 'four "="', fn() => base64dec('===='));
run('base64dec', '"a===" ', fn() => base64dec('a==='));
run('base64dec', 'characters outside the alphabet', fn() => base64dec('ab$d'));
run('base64dec', 'zero bytes', fn() => base64dec($zeros));
run('base64dec', 'random bytes', fn() => base64dec($rand));
run('base64dec', 'text truncated by one character', fn() => base64dec(substr($b64, 0, -1)));
isolated('base64dec', 'huge text (16 MiB of "A")', 'base64dec(str_repeat("A", 16 << 20))', 60);
run('base64dec', 'line ends inside', fn() => base64dec("YWJj\nZGVm"));

// ---- Triple-DES ---------------------------------------------------------------
run('desEncrypt', 'valid', fn() => desEncrypt($data, $desKey));
run('desEncrypt', 'empty data', fn() => desEncrypt('', $desKey));
run('desEncrypt', 'empty key', fn() => desEncrypt($data, ''));
run('desEncrypt', 'key of 1 byte', fn() => desEncrypt($data, 'k'));
run('desEncrypt', 'key of 23 bytes', fn() => desEncrypt($data, substr($desKey, 0, 23)));
run('desEncrypt', 'key of zero bytes', fn() => desEncrypt($data, str_repeat("\0", 24)));
run('desEncrypt', 'data of 1055 bytes', fn() => desEncrypt(str_repeat('a', 1055), $desKey));
run('desEncrypt', 'data of 1056 bytes', fn() => desEncrypt(str_repeat('a', 1056), $desKey));
isolated('desEncrypt', 'huge data (16 MiB)', 'desEncrypt($huge, $desKey)', 60);
run('desEncrypt', 'key as array', fn() => desEncrypt($data, []));
run('desDecrypt', 'valid', fn() => desDecrypt($desCt, $desKey));
run('desDecrypt', 'empty data', fn() => desDecrypt('', $desKey));
run('desDecrypt', 'wrong key', fn() => desDecrypt($desCt, strrev($desKey)));
run('desDecrypt', 'ciphertext truncated by one byte', fn() => desDecrypt(substr($desCt, 0, -1), $desKey));
run('desDecrypt', 'ciphertext, last byte altered', fn() => desDecrypt($flip($desCt, strlen($desCt) - 1), $desKey));
run('desDecrypt', 'fewer than 8 bytes', fn() => desDecrypt('abc', $desKey));
run('desDecrypt', 'ciphertext of 1064 bytes', fn() => desDecrypt(str_repeat('a', 1064), $desKey));
run('desDecrypt', 'random bytes', fn() => desDecrypt($rand, $desKey));
isolated('desDecrypt', 'huge data (16 MiB)', 'desDecrypt($huge, $desKey)', 60);

// ---- key generation -------------------------------------------------------------
run('genDESKey', 'valid', fn() => genDESKey(24, '42'));
run('genDESKey', 'count 0', fn() => genDESKey(0, '42'));
run('genDESKey', 'count -1', fn() => genDESKey(-1, '42'));
run('genDESKey', 'count 1025', fn() => genDESKey(1025, '42'));
run('genDESKey', 'count PHP_INT_MAX (low 32 bits: -1)', fn() => genDESKey(PHP_INT_MAX, '42'));
run('genDESKey', 'empty seed', fn() => genDESKey(8, ''));
run('genDESKey', 'seed of letters', fn() => genDESKey(8, 'abc'));
run('genDESKey', 'count as text "12"', fn() => genDESKey('12', '42'));
run('genDESKey', 'count as text "x"', fn() => genDESKey('x', '42'));
run('genDESKey', 'one argument', fn() => genDESKey(8));
isolated('genDESKey', 'count 100000000', 'genDESKey(100000000, "42")', 60);
isolated('genDESKey', 'count 2000000000', 'genDESKey(2000000000, "42")', 60);
run('genRSAKeyPwd', 'valid (1024 bits)', fn() => genRSAKeyPwd(1024, '', $pw));
run('genRSAKeyPwd', 'size 0', fn() => genRSAKeyPwd(0, '', $pw));
run('genRSAKeyPwd', 'size -1', fn() => genRSAKeyPwd(-1, '', $pw));
run('genRSAKeyPwd', 'size 256 (below OpenSSL\'s minimum)', fn() => genRSAKeyPwd(256, '', $pw));
run('genRSAKeyPwd', 'size 2048 (DER beyond 1023 bytes)', fn() => genRSAKeyPwd(2048, '', $pw));
run('genRSAKeyPwd', 'size 2^32 + 512 (low 32 bits: 512)', fn() => genRSAKeyPwd((1 << 32) + 512, '', $pw));
run('genRSAKeyPwd', 'empty password', fn() => genRSAKeyPwd(512, '', ''));
run('genRSAKeyPwd', 'password of 129 bytes', fn() => genRSAKeyPwd(512, '', str_repeat('p', 129)));
run('genRSAKeyPwd', 'two arguments', fn() => genRSAKeyPwd(512, ''));
run('genRSAKeyPwd', 'size as array', fn() => genRSAKeyPwd([], '', $pw));
isolated('genRSAKeyPwd', 'size 100000', 'genRSAKeyPwd(100000, "", "pw")', 60);
run('confirm_morvane_compiled', 'text of 100 characters', fn() => confirm_morvane_compiled(str_repeat('x', 100)));
run('confirm_morvane_compiled', 'no argument', fn() => confirm_morvane_compiled());

echo "| function | bad input | result | warning |\n|---|---|---|---|\n";
foreach ($rows as [$f, $c, $g, $w]) {
    printf("| %s | %s | %s | %s |\n", $f, md($c), md($g), md($w));
}
