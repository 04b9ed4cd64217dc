--TEST--
morvane.sealed_key_cache: a value that is not a number is refused with a warning, not read as 0
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (ini_get('morvane.sealed_key_cache') === false) die('skip no settings (the PHP 5.3 module)');
?>
--INI--
morvane.sealed_key_cache=sixteen
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
var_dump(info_row('sealed-key cache'));
?>
--EXPECTF--
%AWarning: PHP Startup: morvane.sealed_key_cache=sixteen is not a number: refused (-1); allowed are morvane.sealed_key_cache 0 to 1024 (0: off), morvane.sealed_key_cache_ttl 1 to 86400 seconds; the sealed-key cache stays off in %s
string(%d) "refused: morvane.sealed_key_cache=sixteen is not a number"
