--TEST--
morvane: argument errors raise PHP 8's TypeError and ArgumentCountError
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (PHP_VERSION_ID < 80000) die('skip PHP 8 argument errors');
?>
--FILE--
<?php
$calls = array(
    array('base64enc', array()),
    array('base64enc', array('a', 'b')),
    array('base64dec', array(array())),
    array('genRSAKeyPwd', array(1024, 'x')),
    array('genDESKey', array('many', '1')),
    array('verifySign', array('a', 'b')),
    array('confirm_morvane_compiled', array()),
);
foreach ($calls as $call) {
    try {
        var_dump(call_user_func_array($call[0], $call[1]));
    } catch (Error $e) {
        echo get_class($e), ': ', $e->getMessage(), "\n";
    }
}
?>
--EXPECT--
ArgumentCountError: base64enc() expects exactly 1 argument, 0 given
ArgumentCountError: base64enc() expects exactly 1 argument, 2 given
TypeError: base64dec(): Argument #1 ($text) must be of type string, array given
ArgumentCountError: genRSAKeyPwd() expects exactly 3 arguments, 2 given
TypeError: genDESKey(): Argument #1 ($count) must be of type int, string given
ArgumentCountError: verifySign() expects exactly 3 arguments, 2 given
ArgumentCountError: confirm_morvane_compiled() expects exactly 1 argument, 0 given
