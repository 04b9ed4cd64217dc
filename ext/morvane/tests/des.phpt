--TEST--
genDESKey, desEncrypt, desDecrypt: seeded keys, round trips, the zero-byte end, errors
--SKIPIF--
<?php if (!extension_loaded('morvane')) die('skip morvane not loaded'); ?>
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';

$k = genDESKey(24, '20240607');
show($k);
var_dump($k === genDESKey(24, '20240607'));
var_dump($k === genDESKey(24, '20240607 and text'));
var_dump($k === genDESKey(0x100000000 + 24, '20240607')); // low 32 bits
var_dump(strpos($k['key'], "\0") === false);
$key = $k['key'];

$text = 'Triple-DES through morvane';
$e = desEncrypt($text, $key);
show($e);
$d = desDecrypt($e['encryption'], $key);
show($d);
var_dump($d['decryption'] === $text);
show(desEncrypt('12345678', $key));
show(desEncrypt('1', $key));

// Same cipher as OpenSSL's DES-EDE3-CBC: the key completed to 24 bytes with
// zero bytes, an all-zero vector.
if (extension_loaded('openssl')) {
    $peer = openssl_encrypt($text, 'des-ede3-cbc', str_pad(substr($key, 0, 24), 24, "\0"),
                            OPENSSL_RAW_DATA, str_repeat("\0", 8));
    var_dump($peer === $e['encryption']);
} else {
    echo "bool(true)\n";
}

// Beyond 4096 bytes of output the area is sized to it.
$long = str_repeat('0123456789', 500);
$e = desEncrypt($long, $key);
show($e);
$d = desDecrypt($e['encryption'], $key);
show($d);
var_dump($d['decryption'] === $long);
$k = genDESKey(5000, '7');
var_dump($k['len'] <= 5000 && strpos($k['key'], "\0") === false);

// A zero byte ends "decryption".
$e = desEncrypt("abc\0def", $key);
show(desDecrypt($e['encryption'], $key));

$short = genDESKey(3, '1');
var_dump($short['len'] <= 3);
var_dump(desEncrypt('', $key));
var_dump(desEncrypt('data', ''));
var_dump(desDecrypt('', $key));
var_dump(genDESKey(0, '1'));
?>
--EXPECTF--
array(key:%d len=%d)
bool(true)
bool(true)
bool(true)
bool(true)
array(encryption:32 len=32)
array(decryption:26 len=26)
bool(true)
array(encryption:16 len=16)
array(encryption:8 len=8)
bool(true)
array(encryption:5008 len=5008)
array(decryption:5000 len=5000)
bool(true)
bool(true)
array(decryption:3 len=3)
bool(true)

Warning: DES encrypt error! in %s on line %d
int(-1)

Warning: DES encrypt error! in %s on line %d
int(-1)

Warning: DES decrypt error! in %s on line %d
int(-1)

Warning: generate DES key error! in %s on line %d
int(-1)
