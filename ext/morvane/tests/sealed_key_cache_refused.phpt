--TEST--
morvane.sealed_key_cache: a value out of range is refused with a warning at start-up naming the ranges, and the cache stays off
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (ini_get('morvane.sealed_key_cache') === false) die('skip no settings (the PHP 5.3 module)');
?>
--INI--
morvane.sealed_key_cache=5000
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
$s = sign('data', fx('key.sealed'), fx_password('key.password'));
show($s);
var_dump(info_row('sealed-key cache'));
?>
--EXPECTF--
%AWarning: PHP Startup: morvane.sealed_key_cache=5000 with morvane.sealed_key_cache_ttl=300 is out of range: refused (-1); allowed are morvane.sealed_key_cache 0 to 1024 (0: off), morvane.sealed_key_cache_ttl 1 to 86400 seconds; the sealed-key cache stays off in %s
array(signature:128 len=128)
string(%d) "refused: morvane.sealed_key_cache=5000 with morvane.sealed_key_cache_ttl=300 is out of range"
