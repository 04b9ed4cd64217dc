--TEST--
morvane: an output area the request cannot afford gets the function's warning and -1
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
?>
--INI--
memory_limit=32M
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
// Regression: an output area beyond what the request may allocate used to
// end the script with PHP's out-of-memory error. privateEncryptPwd's area is
// the encryption's exact length, which the unsealed key's modulus gives
// (17.5 MiB for 16 MiB: more than a 32M request has left beside its input);
// huge key-byte counts are sized at the count. (privateEncryptPwd within
// memory_limit: private_encrypt_memory_limit.phpt; publicEncryptCert:
// large_result.phpt.)
$cert = fx('cert.der');
$data = str_repeat('a', 16 << 20);
var_dump(privateEncryptPwd($data, fx('key.sealed'), fx_password('key.password')));
$data = null;
var_dump(genDESKey(2000000000, '42'));
// Small outputs are unaffected.
show(publicEncryptCert('abc', $cert));
?>
--EXPECTF--
Warning: RSA private key encrypt error! in %s on line %d
int(-1)

Warning: generate DES key error! in %s on line %d
int(-1)
array(encryption:128 len=128)
