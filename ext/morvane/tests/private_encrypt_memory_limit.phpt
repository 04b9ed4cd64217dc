--TEST--
morvane: privateEncryptPwd is sized from the unsealed key's modulus: 10 MiB encrypt under memory_limit=128M
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!function_exists('morvane_error_string')) die('skip the PHP 7 and 8 module sees memory_limit');
if (getenv('USE_ZEND_ALLOC') === '0') die('skip needs PHP\'s allocator, which enforces memory_limit');
if (getenv('MRV_EMULATOR')) die('skip under emulation: its 90,000 RSA private-key operations on 10 MiB take minutes there (the sizing is the same code on every CPU)');
?>
--INI--
memory_limit=128M
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
$cert = fx('cert.der'); // 1024-bit key: 117 data bytes per 128-byte block
$key = fx('key.sealed');
$password = fx_password('key.password');

// Regression: the result was sized at 12 bytes per data byte (the bound for
// the smallest modulus, from the sealed key's length alone), 120 MiB for
// 10 MiB, and was refused with -1 under 128M; the encryption takes 11 MiB.
$data = random_bytes(10 << 20);
$r = privateEncryptPwd($data, $key, $password);
$blocks = (int)ceil(strlen($data) / 117);
echo 'privateEncryptPwd 10 MiB: ', is_array($r) && $r['len'] === 128 * $blocks &&
    strlen($r['encryption']) === $r['len'] ? 'ok' : 'WRONG', "\n";
// The whole opens with the certificate.
$d = publicDecryptCert($r['encryption'], $cert);
echo 'publicDecryptCert of it: ', is_array($d) && $d['decryption'] === $data ? 'ok' : 'WRONG', "\n";
$d = null;
$r = null;
echo 'peak under 64 MiB: ', memory_get_peak_usage() < (64 << 20) ? 'yes' : 'no', "\n";
// An output within the fixed area is unchanged.
show(privateEncryptPwd('abc', $key, $password));
show(privateEncryptPwd(str_repeat('b', 117 * 32), $key, $password));
show(privateEncryptPwd(str_repeat('b', 117 * 32 + 1), $key, $password));
?>
--EXPECT--
privateEncryptPwd 10 MiB: ok
publicDecryptCert of it: ok
peak under 64 MiB: yes
array(encryption:128 len=128)
array(encryption:4096 len=4096)
array(encryption:4224 len=4224)
