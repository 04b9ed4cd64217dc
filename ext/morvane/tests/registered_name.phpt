--TEST--
getCertID: an object registered at run time with a short name of 250 characters of "x/" stays inside the area
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!extension_loaded('openssl')) die('skip openssl not loaded');
// A library with its own libcrypto never sees objects registered through
// ext/openssl's.
require dirname(__FILE__) . '/common.inc';
if (library_has_own_libcrypto()) die('skip the library carries its own libcrypto');
?>
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
// openssl_pkey_new() reads the configuration's oid_section, which registers
// the name for the rest of the process.
$key = openssl_pkey_new(array(
    'config' => dirname(__FILE__) . '/fixtures/slash-oid.cnf',
    'private_key_type' => OPENSSL_KEYTYPE_RSA,
    'private_key_bits' => 512,
));
var_dump($key !== false);
while (openssl_error_string() !== false);

$r = getCertID(fx('oid-cert.der'));
show($r);
// One line per "/" of the name, each holding the text since the start, then
// the value.
$lines = explode("\r\n", $r['certid']);
var_dump(count($lines));
var_dump($lines[0] === 'x', $lines[1] === 'x/x', end($lines) === 'v');
?>
--EXPECT--
bool(true)
array(certid:15876 len=15876)
int(126)
bool(true)
bool(true)
bool(true)
