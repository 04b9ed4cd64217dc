--TEST--
morvane (PHP 7 and 8): MORVANE_* constants for every result code of the library, morvane_error_string
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!function_exists('morvane_error_string')) die('skip needs the PHP 7 or 8 module');
// A copy of ext/morvane on its own (phpize) has no repository around it.
if (!is_file(dirname(__FILE__) . '/../../../api/morvane_api.h')) die("skip needs the repository's api/morvane_api.h");
?>
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
// The header's MRV_OK and MRV_ERR_* codes, comments and line joins removed.
$header = file_get_contents(dirname(__FILE__) . '/../../../api/morvane_api.h');
$header = preg_replace('~/\*.*?\*/~s', '', str_replace("\\\n", ' ', $header));
preg_match_all('/^#define (MRV_(?:OK|ERR_\w+))\s+\(?\s*(-?\d+)\s*\)?\s*$/m', $header, $m, PREG_SET_ORDER);
$codes = array();
foreach ($m as $d) {
    $codes['MORVANE_' . substr($d[1], 4)] = (int)$d[2];
}
echo count($codes), " codes in the header\n";
$constants = get_defined_constants(true);
$mine = $constants['morvane'];
ksort($mine);
ksort($codes);
var_dump($mine === $codes);
var_dump(MORVANE_OK, MORVANE_ERR_BAD_SIGNATURE, MORVANE_ERR_NO_ERROR_VALUE);
// morvane.stub.php declares the same constants for IDEs.
$stub = file_get_contents(dirname(__FILE__) . '/../morvane.stub.php');
preg_match_all('/^const (MORVANE_\w+) = (-?\d+);$/m', $stub, $m, PREG_SET_ORDER);
$declared = array();
foreach ($m as $d) {
    $declared[$d[1]] = (int)$d[2];
}
ksort($declared);
var_dump($declared === $codes);

// Every library code has a description; unassigned codes are unknown.
$described = 0;
foreach ($codes as $name => $code) {
    $text = morvane_error_string($code);
    if ($text !== '' && $text !== 'unknown') {
        $described++;
    } else {
        echo "$name: no text\n";
    }
}
echo "$described described\n";
foreach (array(0, -1, -6, -12, -19, -21, -22) as $code) {
    echo $code, ': ', morvane_error_string($code), "\n";
}
foreach (array(-4, -15, -16, -17, -25, -1000, PHP_INT_MIN, PHP_INT_MAX) as $code) {
    echo $code, ': ', morvane_error_string($code), "\n";
}

// Positive codes are OpenSSL error values, told in OpenSSL's words; the
// openssl command says the same (error:<hex>:<library>::<reason>) when it
// runs an OpenSSL 3 as the library does (1.1 numbers its errors otherwise).
$peer_is_3 = strncmp((string)shell_exec('openssl version 2>/dev/null'), 'OpenSSL 3.', 10) === 0;
$r = @privateEncryptPwd('data', fx('key.sealed'), 'wrong password');
// (which value depends on the bytes a wrong password unseals to)
echo 'wrong password: ', $r > 0 && morvane_error_string($r) !== 'unknown' ? 'an OpenSSL value with its text' : $r, "\n";
foreach (array(109052059, 109052046, 109576458, 50331762, 50331775) as $code) {
    $text = morvane_error_string($code);
    $peer = $peer_is_3 ? trim((string)shell_exec(sprintf('openssl errstr %08X 2>/dev/null', $code))) : '';
    $bare = preg_replace('/ \(.*\)$/', '', $text); // less the module's hint
    $same = $peer === '' || substr($peer, -strlen('::' . $bare)) === '::' . $bare;
    echo $code, ': ', $text, $same ? '' : " (openssl: $peer)", "\n";
}
// A value without a reason part, or one OpenSSL has no text for.
foreach (array(0x06800000, 12345) as $code) {
    echo $code, ': ', morvane_error_string($code), "\n";
}
?>
--EXPECT--
21 codes in the header
bool(true)
int(0)
int(-19)
int(-22)
bool(true)
21 described
0: success
-1: bad arguments
-6: the unsealed bytes are no RSA private key (wrong password?)
-12: unsealing a key with CEA failed (empty password?)
-19: the signature does not match the data
-21: the text is not valid Base64 (line breaks or spaces in it?)
-22: an OpenSSL step failed without an error value
-4: unknown
-15: unknown
-16: unknown
-17: unknown
-25: unknown
-1000: unknown
-9223372036854775808: unknown
9223372036854775807: unknown
wrong password: an OpenSSL value with its text
109052059: too long
109052046: not enough data
109576458: nested asn1 error (not DER (a PEM text?), damaged, or a wrong password?)
50331762: decode error
50331775: expecting an rsa key
109051904: unknown
12345: unknown
