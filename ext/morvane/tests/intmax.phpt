--TEST--
morvane: strings longer than INT_MAX bytes are refused before the library sees them
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!function_exists('morvane_error_string') || PHP_INT_SIZE < 8) die('skip size_t string lengths');
if (getenv('USE_ZEND_ALLOC') === '0' || getenv('SKIP_SLOW_TESTS')) die('skip 2 GiB string');
?>
--INI--
memory_limit=-1
--FILE--
<?php
$big = str_repeat('a', 0x80000000);
var_dump(base64enc($big));
var_dump(desEncrypt('data', $big));
var_dump(verifySign($big, 'c', 's'));
// Short enough for an int, but its Base64 text would not be.
unset($big);
$big = str_repeat('a', 1700000000);
var_dump(base64enc($big));
?>
--EXPECTF--
Warning: base64 encode error! in %s on line %d
int(-1)

Warning: DES encrypt error! in %s on line %d
int(-1)

Warning: RSA verify error! in %s on line %d
int(-1)

Warning: base64 encode error! in %s on line %d
int(-1)
