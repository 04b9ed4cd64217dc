--TEST--
morvane (PHP 5.3 and 7): argument errors give the engine's warning and an empty array (-1 for verifySign, NULL for the self-test)
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (PHP_VERSION_ID >= 80000) die('skip PHP 5 and 7 argument warnings');
?>
--FILE--
<?php
var_dump(base64enc());
var_dump(base64enc('a', 'b'));
var_dump(genRSAKeyPwd(1024, 'x'));
var_dump(genDESKey('many', '1'));
var_dump(sign(array(), 'k', 'p'));
var_dump(verifySign('a', 'b'));
var_dump(confirm_morvane_compiled());
?>
--EXPECTF--
Warning: base64enc() expects exactly 1 parameter, 0 given in %s on line %d
array(0) {
}

Warning: base64enc() expects exactly 1 parameter, 2 given in %s on line %d
array(0) {
}

Warning: genRSAKeyPwd() expects exactly 3 parameters, 2 given in %s on line %d
array(0) {
}

Warning: genDESKey() expects parameter 1 to be %r(long|int)%r, string given in %s on line %d
array(0) {
}

Warning: sign() expects parameter 1 to be string, array given in %s on line %d
array(0) {
}

Warning: verifySign() expects exactly 3 parameters, 2 given in %s on line %d
int(-1)

Warning: confirm_morvane_compiled() expects exactly 1 parameter, 0 given in %s on line %d
NULL
