--TEST--
morvane (PHP 7 and 8): the known-answer self-test in the information block, before and after the first call, and its result code
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!function_exists('morvane_error_string')) die('skip needs the PHP 7 or 8 module');
?>
--FILE--
<?php
function selftest_row() {
    ob_start();
    phpinfo(INFO_MODULES);
    $info = ob_get_clean();
    preg_match('/^self-test => (.*)$/m', $info, $m);
    return $m[1];
}
echo selftest_row(), "\n";
// The first call runs it; the call itself is as without it.
$r = base64enc('morvane');
var_dump($r);
echo selftest_row(), "\n";
var_dump(MORVANE_ERR_SELF_TEST);
echo morvane_error_string(MORVANE_ERR_SELF_TEST), "\n";
?>
--EXPECTF--
not yet run
array(2) {
  ["encode"]=>
  string(12) "bW9ydmFuZQ=="
  ["len"]=>
  int(12)
}
passed (5 families, %f ms)
int(-24)
self-test failed: a known answer differed
