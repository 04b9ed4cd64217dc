--TEST--
examples/quickstart.php runs, and the README shows it as it is
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!function_exists('morvane_error_string')) die('skip needs the PHP 7 or 8 module');
// A copy of ext/morvane on its own (phpize) has no repository around it.
if (!is_file(dirname(__FILE__) . '/../../../examples/quickstart.php')) die("skip needs the repository's examples/ and README.md");
?>
--FILE--
<?php
$root = dirname(__FILE__) . '/../../..';
$example = file_get_contents("$root/examples/quickstart.php");
$readme = file_get_contents("$root/README.md");
echo 'lines: ', substr_count($example, "\n"), "\n";
echo 'README shows it: ', var_export(strpos($readme, "```php\n" . $example . "```\n") !== false, true), "\n";
ob_start();
include "$root/examples/quickstart.php";
$out = ob_get_clean();
echo $out;
// The printed signature is the demo key's, over the message.
preg_match('/^signature: (\S+)$/m', $out, $m);
$sig = base64_decode($m[1], true);
var_dump(verifySign('Pay 100 coins to Alice', file_get_contents("$root/examples/demo-cert.der"), $sig));
?>
--EXPECTF--
lines: 15
README shows it: true
signature: %s
valid: true
decrypted: the vault code is 4711
int(0)
