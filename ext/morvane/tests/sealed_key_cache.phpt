--TEST--
morvane.sealed_key_cache: the same results and codes with the cache on, wrong passwords included
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (ini_get('morvane.sealed_key_cache') === false) die('skip no settings (the PHP 5.3 module)');
?>
--INI--
morvane.sealed_key_cache=4
morvane.sealed_key_cache_ttl=60
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
$key = fx('key.sealed');
$pw = fx_password('key.password');
$cert = fx('cert.der');
$data = str_repeat('payment ', 40);

var_dump(ini_get('morvane.sealed_key_cache'), ini_get('morvane.sealed_key_cache_ttl'));
var_dump(info_row('sealed-key cache'));
// The first call unseals and keeps the key; the later ones find it.
$s = sign($data, $key, $pw);
for ($i = 0; $i < 3; $i++) var_dump($s === sign($data, $key, $pw));
var_dump(verifySign($data, $cert, $s['signature']));
// A wrong password between hits fails as without the cache, every time.
var_dump(sign($data, $key, $pw . 'x'));
var_dump(sign($data, $key, $pw . 'x'));
var_dump($s === sign($data, $key, $pw));
$e = publicEncryptCert($data, $cert);
$d = privateDecryptPwd($e['encryption'], $key, $pw);
var_dump($d['decryption'] === $data, privateDecryptPwd($e['encryption'], $key, $pw) === $d);
var_dump(privateDecryptPwd($e['encryption'], fx('key2.sealed'), fx_password('key2.password')));
var_dump(privateEncryptPwd($data, $key, $pw) === privateEncryptPwd($data, $key, $pw));
?>
--EXPECTF--
string(1) "4"
string(2) "60"
string(%d) "on, 4 entries, TTL 60 s"
bool(true)
bool(true)
bool(true)
int(0)

Warning: RSA sign error! in %s on line %d
int(-6)

Warning: RSA sign error! in %s on line %d
int(-6)
bool(true)
bool(true)
bool(true)

Warning: RSA private key decrypt error! in %s on line %d
int(-10)
bool(true)
