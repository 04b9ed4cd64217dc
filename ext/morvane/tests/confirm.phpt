--TEST--
confirm_morvane_compiled: the message, its 78-byte cut and the zero-byte end
--SKIPIF--
<?php if (!extension_loaded('morvane')) die('skip morvane not loaded'); ?>
--FILE--
<?php
var_dump(confirm_morvane_compiled("morvane"));
$r = confirm_morvane_compiled(str_repeat("0123456789", 10));
var_dump(strlen($r));
echo $r, "\n";
var_dump(confirm_morvane_compiled("ab\0cd"));
?>
--EXPECT--
string(111) "Congratulations! You have successfully modified ext/morvane/config.m4. Module morvane is now compiled into PHP."
int(182)
Congratulations! You have successfully modified ext/morvane/config.m4. Module 012345678901234567890123456789012345678901234567890123456789012345678901234567 is now compiled into PHP.
string(106) "Congratulations! You have successfully modified ext/morvane/config.m4. Module ab is now compiled into PHP."
