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
// end the script with PHP's out-of-memory error. Huge key-byte counts are
// sized at the count. (privateEncryptPwd: area_limit_private_encrypt.phpt;
// publicEncryptCert: large_result.phpt.)
$cert = fx('cert.der');
var_dump(genDESKey(2000000000, '42'));
// Small outputs are unaffected.
show(publicEncryptCert('abc', $cert));
?>
--EXPECTF--
Warning: generate DES key error! in %s on line %d
int(-1)
array(encryption:128 len=128)
