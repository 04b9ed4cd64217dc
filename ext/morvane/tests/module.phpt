--TEST--
morvane: module record, function table (the listed functions, then the PHP 7 and 8 module's morvane_error_string) and information block
--SKIPIF--
<?php if (!extension_loaded('morvane')) die('skip morvane not loaded'); ?>
--FILE--
<?php
// The PHP 5.3 module's version is fixed; the PHP 7 and 8 module's is the
// project's.
var_dump(phpversion('morvane') === (PHP_VERSION_ID < 70000 ? '0.1' : '0.99'));
$funcs = get_extension_funcs('morvane');
echo implode("\n", array_slice($funcs, 0, 15)), "\n";
// The PHP 5.3 module has the listed functions only.
var_dump(array_slice($funcs, 15) === (PHP_VERSION_ID < 70000 ? array() : array('morvane_error_string')));
ob_start();
phpinfo(INFO_MODULES);
$info = ob_get_clean();
var_dump(strpos($info, "morvane support => enabled") !== false);
?>
--EXPECT--
bool(true)
confirm_morvane_compiled
genRSAKeyPwd
sign
verifySign
base64enc
base64dec
getCertID
getPublicKey
privateEncryptPwd
privateDecryptPwd
publicEncryptCert
publicDecryptCert
desEncrypt
desDecrypt
genDESKey
bool(true)
bool(true)
