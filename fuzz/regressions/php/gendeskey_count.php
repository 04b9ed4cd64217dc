<?php
// genDESKey with a count of 2,000,000,000: the module and the library each
// take an area of that many bytes and the library calls rand() that often;
// PHP is ended by its memory limit (or the machine's).
set_error_handler(function () { return true; });
$r = genDESKey(2000000000, '42');
$ok = is_int($r) && $r !== 0;
echo $ok ? "ok\n" : "unexpected result\n";
exit($ok ? 0 : 1);
