--TEST--
morvane: the PHP 7 and 8 module's functions are those of morvane.stub.php
--DESCRIPTION--
The function table comes from morvane_functions.h, the argument information
from the stub: names, order, parameters and (PHP 8) their types must agree.
PHP 7's argument information carries no types.
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!function_exists('morvane_error_string')) die('skip needs the PHP 7 or 8 module');
?>
--FILE--
<?php
$stub = file_get_contents(dirname(__FILE__) . '/../morvane.stub.php');
preg_match_all('/^function (\w+)\(([^)]*)\): ([\w|]+) \{\}$/m', $stub, $m,
    PREG_SET_ORDER);
$typed = PHP_VERSION_ID >= 80000;
$declared = array();
foreach ($m as $f) {
    $params = array();
    foreach (array_filter(array_map('trim', explode(',', $f[2]))) as $p) {
        $params[] = $typed ? $p : preg_replace('/^\S+ /', '', $p);
    }
    $declared[$f[1]] = array($params, $f[3]);
}
var_dump(count($declared));
var_dump(array_keys($declared) === get_extension_funcs('morvane'));
foreach ($declared as $name => $d) {
    $r = new ReflectionFunction($name);
    $params = array();
    foreach ($r->getParameters() as $p) {
        $params[] = ($typed ? $p->getType() . ' ' : '') . '$' . $p->getName();
    }
    $ok = $params === $d[0] && (string)$r->getReturnType() === ($typed ? $d[1] : '')
        && $r->getNumberOfRequiredParameters() === count($d[0]);
    echo $name, ' ', count($params), $ok ? ' ok' : ' DIFFERS', "\n";
}
?>
--EXPECT--
int(16)
bool(true)
confirm_morvane_compiled 1 ok
genRSAKeyPwd 3 ok
sign 3 ok
verifySign 3 ok
base64enc 1 ok
base64dec 1 ok
getCertID 1 ok
getPublicKey 1 ok
privateEncryptPwd 3 ok
privateDecryptPwd 3 ok
publicEncryptCert 2 ok
publicDecryptCert 2 ok
desEncrypt 2 ok
desDecrypt 2 ok
genDESKey 2 ok
morvane_error_string 1 ok
