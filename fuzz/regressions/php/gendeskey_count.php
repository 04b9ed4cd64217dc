<?php
// genDESKey with a count of 2,000,000,000: the module and the library each
// took an area of that many bytes and PHP was ended by its memory limit.
// Now: the warning and an integer.
set_error_handler(function () { return true; });
$r = genDESKey(2000000000, '42');
$ok = is_int($r) && $r !== 0;
echo $ok ? "ok\n" : "unexpected result\n";
exit($ok ? 0 : 1);
