--TEST--
morvane: results larger than the 4096-byte area come out whole, written straight into the returned string; publicEncryptCert is sized from the certificate's modulus
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!function_exists('morvane_error_string')) die('skip the PHP 7 and 8 module sees memory_limit');
if (getenv('USE_ZEND_ALLOC') === '0') die('skip needs PHP\'s allocator, which enforces memory_limit');
?>
--INI--
memory_limit=32M
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
$cert = fx('cert.der'); // 1024-bit key: 117 data bytes per 128-byte block
$key = fx('key.sealed');
$password = fx_password('key.password');

// 16 MiB give 17.5 MiB of encryption: more than a 32M request has left
// beside its input; the function's warning and -1, not PHP's fatal error.
$data = str_repeat('a', 16 << 20);
var_dump(publicEncryptCert($data, $cert));
$data = null;

// Regression: the result used to be sized at 12 bytes per data byte (from
// the certificate's length alone), 192 MiB for 16 MiB, and was refused under
// 128M; ext/openssl encrypts the same within a 64 MiB peak.
ini_set('memory_limit', '128M');
$data = random_bytes(16 << 20);
$r = publicEncryptCert($data, $cert);
$blocks = (int)ceil(strlen($data) / 117);
echo 'publicEncryptCert 16 MiB: ', is_array($r) && $r['len'] === 128 * $blocks &&
    strlen($r['encryption']) === $r['len'] ? 'ok' : 'WRONG', "\n";
// The first and the last block open with the private key.
$first = privateDecryptPwd(substr($r['encryption'], 0, 128), $key, $password);
$last = privateDecryptPwd(substr($r['encryption'], -128), $key, $password);
echo 'first and last block: ', $first['decryption'] === substr($data, 0, 117) &&
    $last['decryption'] === substr($data, 117 * ($blocks - 1)) ? 'ok' : 'WRONG', "\n";
$r = null;
echo 'peak under 64 MiB: ', memory_get_peak_usage() < (64 << 20) ? 'yes' : 'no', "\n";

// Results shorter than their bound: the string is cut to the reported
// length, whether that length is above the fixed area or within it.
$des = 'des key of twenty-four b';
$plain = str_repeat('x', 200000) . "\0" . str_repeat('y', 5000);
$c = desEncrypt($plain, $des);
$d = desDecrypt($c['encryption'], $des);
echo 'desDecrypt to the zero byte: ', $d['len'] === 200000 &&
    $d['decryption'] === str_repeat('x', 200000) ? 'ok' : 'WRONG', "\n";
$plain = str_repeat('x', 3000) . "\0" . str_repeat('y', 100000);
$c = desEncrypt($plain, $des);
$d = desDecrypt($c['encryption'], $des);
echo 'desDecrypt within the area: ', $d['len'] === 3000 &&
    $d['decryption'] === str_repeat('x', 3000) ? 'ok' : 'WRONG', "\n";
// Across the allocator's 2 MiB class boundary (a block of its own above it).
$plain = str_repeat('z', (2 << 20) - 100000) . "\0" . str_repeat('w', 300000);
$c = desEncrypt($plain, $des);
$d = desDecrypt($c['encryption'], $des);
echo 'desDecrypt across 2 MiB: ', $d['len'] === (2 << 20) - 100000 &&
    $d['decryption'] === substr($plain, 0, (2 << 20) - 100000) ? 'ok' : 'WRONG', "\n";
$text = base64_encode(random_bytes(3 << 20));
$d = base64dec($text);
echo 'base64dec 3 MiB: ', $d['decode'] === base64_decode($text) ? 'ok' : 'WRONG', "\n";
$d = base64enc($text);
echo 'base64enc 4 MiB: ', $d['encode'] === base64_encode($text) ? 'ok' : 'WRONG', "\n";
// A failing call on the large path returns its code.
var_dump(privateDecryptPwd(str_repeat("\1", 128 * 40), $key, $password));
?>
--EXPECTF--
Warning: RSA public key encrypt error! in %s on line %d
int(-1)
publicEncryptCert 16 MiB: ok
first and last block: ok
peak under 64 MiB: yes
desDecrypt to the zero byte: ok
desDecrypt within the area: ok
desDecrypt across 2 MiB: ok
base64dec 3 MiB: ok
base64enc 4 MiB: ok

Warning: RSA private key decrypt error! in %s on line %d
int(-10)
