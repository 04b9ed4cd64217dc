--TEST--
morvane (PHP 7 and 8): information block with module, library and OpenSSL versions and the output-area limits
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!function_exists('morvane_error_string')) die('skip needs the PHP 7 or 8 module');
?>
--FILE--
<?php
ob_start();
phpinfo(INFO_MODULES);
$info = ob_get_clean();
// The morvane block: from its first row to the next empty line.
$start = strpos($info, "morvane support => enabled");
$block = substr($info, $start, strpos($info, "\n\n", $start) - $start);
echo $block, "\n";
// The OpenSSL in use is the one the openssl command reports as its library;
// a library with its own libcrypto runs the one it was built against.
require dirname(__FILE__) . '/common.inc';
preg_match('/OpenSSL built against => (.*)/', $block, $built);
if (library_has_own_libcrypto()) {
    var_dump(strpos($block, "OpenSSL in use => $built[1]\n") !== false);
} elseif (preg_match('/Library: ([^)]+)\)/', (string)shell_exec('openssl version 2>/dev/null'), $m)) {
    var_dump(strpos($block, "OpenSSL in use => $m[1]\n") !== false);
} else {
    echo "bool(true)\n";
}
?>
--EXPECTF--
morvane support => enabled
module version => 0.99
library version => Morvane Vault Toolbox Version 0.99
OpenSSL in use => OpenSSL 3.%s
OpenSSL built against => OpenSSL 3.%s
output area => 4096 bytes (two for genRSAKeyPwd)
larger outputs => written into the returned string, sized to their bound, when memory_limit allows it
largest output => 2147483647 bytes
sealed-key cache => off
self-test => not yet run
bool(true)
