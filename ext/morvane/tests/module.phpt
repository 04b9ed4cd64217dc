--TEST--
morvane: module record, function table (the fifteen, then the PHP 7 and 8 module's morvane_error_string) and information block
--SKIPIF--
<?php if (!extension_loaded('morvane')) die('skip morvane not loaded'); ?>
--FILE--
<?php
var_dump(phpversion('morvane'));
echo implode("\n", get_extension_funcs('morvane')), "\n";
ob_start();
phpinfo(INFO_MODULES);
$info = ob_get_clean();
var_dump(strpos($info, "morvane support => enabled") !== false);
?>
--EXPECT--
string(3) "0.1"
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
morvane_error_string
bool(true)
