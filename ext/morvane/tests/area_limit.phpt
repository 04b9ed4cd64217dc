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
// Regression: privateEncryptPwd sizes its area at 12 bytes per data byte
// (provably enough for any modulus, which is known only once the key is
// unsealed), and huge key-byte counts at the count; beyond what the request
// may allocate that used to end the script with PHP's out-of-memory error.
// (publicEncryptCert is sized from its certificate's modulus:
// large_result.phpt.)
$cert = fx('cert.der');
$data = str_repeat('a', 8 << 20);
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
