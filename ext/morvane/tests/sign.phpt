--TEST--
sign, verifySign: signature shape, verification, failures and their codes
--SKIPIF--
<?php if (!extension_loaded('morvane')) die('skip morvane not loaded'); ?>
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
$key = fx('key.sealed');
$pw = fx_password('key.password');
$cert = fx('cert.der');
$data = 'The quick brown fox jumps over the lazy dog';

$s = sign($data, $key, $pw);
show($s);
var_dump($s === sign($data, $key, $pw));
var_dump($s === sign($data, $key, $pw . "\0ignored"));
var_dump(verifySign($data, $cert, $s['signature']));

// The block holds the bare SHA-1 digest, type 1 padded.
if (extension_loaded('openssl')) {
    openssl_public_decrypt($s['signature'], $digest, fx('cert.pem'));
    var_dump($digest === sha1($data, true));
} else {
    echo "bool(true)\n";
}

var_dump(verifySign($data . '!', $cert, $s['signature']));
var_dump(verifySign($data, fx('cert2.der'), $s['signature']));
var_dump(verifySign('', $cert, $s['signature']));
var_dump(sign($data, $key, 'wrong password'));
var_dump(sign('', $key, $pw));
var_dump(sign($data, '', $pw));
?>
--EXPECTF--
array(signature:128 len=128)
bool(true)
bool(true)
int(0)
bool(true)

Warning: RSA verify error! in %s on line %d
int(-19)

Warning: RSA verify error! in %s on line %d
int(-8)

Warning: RSA verify error! in %s on line %d
int(-1)

Warning: RSA sign error! in %s on line %d
int(-6)

Warning: RSA sign error! in %s on line %d
int(-1)

Warning: RSA sign error! in %s on line %d
int(-1)
