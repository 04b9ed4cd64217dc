--TEST--
morvane: a privateEncryptPwd area the request cannot afford gets the function's warning and -1
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!function_exists('morvane_error_string')) die('skip the PHP 7 and 8 module sees memory_limit; the PHP 5.3 module refuses only areas above 64 MiB');
if (getenv('USE_ZEND_ALLOC') === '0') die('skip needs PHP\'s allocator, which enforces memory_limit (without it the 16 MiB are encrypted)');
?>
--INI--
memory_limit=32M
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
// privateEncryptPwd's area is the encryption's exact length, which the
// unsealed key's modulus gives (17.5 MiB for 16 MiB: more than a 32M request
// has left beside its input). (Within memory_limit:
// private_encrypt_memory_limit.phpt.)
$data = str_repeat('a', 16 << 20);
var_dump(privateEncryptPwd($data, fx('key.sealed'), fx_password('key.password')));
?>
--EXPECTF--
Warning: RSA private key encrypt error! in %s on line %d
int(-1)
