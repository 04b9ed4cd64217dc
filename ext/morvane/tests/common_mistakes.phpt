--TEST--
Common mistakes give the codes the table of docs/php.md names, with its texts
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!function_exists('morvane_error_string')) die('skip needs the PHP 7 or 8 module');
if (!extension_loaded('openssl')) die('skip needs ext/openssl for the plain keys and the CSR');
// A copy of ext/morvane on its own (phpize) has no repository around it.
if (!is_file(dirname(__FILE__) . '/../../../docs/php.md')) die("skip needs the repository's docs/php.md");
?>
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
$key = fx('key.sealed');
$pw = fx_password('key.password');
$cert = fx('cert.der');
$pem_cert = fx('cert.pem');
$data = 'Pay 100 coins to Alice';

// The mistaken inputs, made by ext/openssl: a plain RSA key (PEM, DER), a CSR.
$pkey = openssl_pkey_new(array('private_key_bits' => 1024, 'private_key_type' => OPENSSL_KEYTYPE_RSA));
openssl_pkey_export($pkey, $pem_key);
$der_key = base64_decode(preg_replace('/-----[^-]+-----|\s+/', '', $pem_key));
openssl_csr_export(openssl_csr_new(array('commonName' => 'demo.example'), $pkey), $csr);
$signature = sign($data, $key, $pw)['signature'];
$for_key = publicEncryptCert($data, $cert)['encryption'];
$for_other = publicEncryptCert($data, fx('cert2.der'))['encryption'];

// The table: its rows' first cells.
$doc = file_get_contents(dirname(__FILE__) . '/../../../docs/php.md');
$section = substr($doc, strpos($doc, "## Common mistakes"));
preg_match_all('/^\| (`.*?|any function.*?) \|/m', $section, $m);
$rows = $m[1];

// Whether a row for the function names the code, with a text that opens the
// text morvane_error_string() gives for it.
function in_table($rows, $fn, $code) {
    foreach ($rows as $row) {
        if (strpos($row, "`$fn`") === false && strpos($row, 'any function') !== 0) continue;
        if (!preg_match('/(?<![0-9-])' . preg_quote((string)$code, '/') . ' "([^"]+)"/', $row, $t)) continue;
        return strpos(morvane_error_string($code), $t[1]) === 0;
    }
    return false;
}

$mistakes = array(
    array('wrong password', 'sign', function () use ($data, $key, $pw) { return sign($data, $key, $pw . 'x'); }),
    array('password with its newline', 'sign', function () use ($data, $key, $pw) { return sign($data, $key, $pw . "\n"); }),
    array('plain PEM key', 'sign', function () use ($data, $pem_key, $pw) { return sign($data, $pem_key, $pw); }),
    array('plain DER key', 'sign', function () use ($data, $der_key, $pw) { return sign($data, $der_key, $pw); }),
    array('certificate as key', 'sign', function () use ($data, $cert, $pw) { return sign($data, $cert, $pw); }),
    array('CSR as key', 'sign', function () use ($data, $csr, $pw) { return sign($data, $csr, $pw); }),
    array('empty password', 'sign', function () use ($data, $key) { return sign($data, $key, ''); }),
    array('plain PEM key', 'privateEncryptPwd', function () use ($data, $pem_key, $pw) { return privateEncryptPwd($data, $pem_key, $pw); }),
    array('certificate as key', 'privateDecryptPwd', function () use ($for_key, $cert, $pw) { return privateDecryptPwd($for_key, $cert, $pw); }),
    array('CSR as key', 'privateDecryptPwd', function () use ($for_key, $csr, $pw) { return privateDecryptPwd($for_key, $csr, $pw); }),
    array('empty password', 'privateDecryptPwd', function () use ($for_key, $key) { return privateDecryptPwd($for_key, $key, ''); }),
    array('for another key', 'privateDecryptPwd', function () use ($for_other, $key, $pw) { return privateDecryptPwd($for_other, $key, $pw); }),
    array('PEM certificate', 'publicEncryptCert', function () use ($data, $pem_cert) { return publicEncryptCert($data, $pem_cert); }),
    array('PEM certificate', 'verifySign', function () use ($data, $pem_cert, $signature) { return verifySign($data, $pem_cert, $signature); }),
    array('PEM certificate', 'getCertID', function () use ($pem_cert) { return getCertID($pem_cert); }),
    array('other data', 'verifySign', function () use ($data, $cert, $signature) { return verifySign($data . "\n", $cert, $signature); }),
    array('Base64 signature', 'verifySign', function () use ($data, $cert, $signature) { return verifySign($data, $cert, base64_encode($signature)); }),
    array('another key\'s certificate', 'verifySign', function () use ($data, $signature) { return verifySign($data, fx('cert2.der'), $signature); }),
    array('line breaks', 'base64dec', function () { return base64dec("UGF5IDEw\nMCBjb2lu"); }),
    array('a file read that failed', 'sign', function () use ($data, $pw) { return sign($data, (string)@file_get_contents('/nonexistent/key.sealed'), $pw); }),
);
foreach ($mistakes as $case) {
    list($what, $fn, $call) = $case;
    $r = @$call();
    printf("%-28s %-18s %s%s\n", $what, $fn, $r > 0 ? 'OpenSSL: ' . morvane_error_string($r) : $r,
        in_table($rows, $fn, $r) ? '' : '  NOT IN THE TABLE');
}

// A wrong password unseals to other bytes each time; whatever OpenSSL then
// says, the table names it.
$missing = array();
foreach (array('privateEncryptPwd', 'privateDecryptPwd') as $fn) {
    for ($i = 0; $i < 40; $i++) {
        $r = $fn === 'privateEncryptPwd' ? @privateEncryptPwd($data, $key, "wrong $i") : @privateDecryptPwd($for_key, $key, "wrong $i");
        if (!in_table($rows, $fn, $r)) $missing[$r] = true;
    }
}
echo 'wrong passwords, codes not in the table: ', $missing ? implode(', ', array_keys($missing)) : 'none', "\n";
?>
--EXPECT--
wrong password               sign               -6
password with its newline    sign               -6
plain PEM key                sign               -6
plain DER key                sign               -6
certificate as key           sign               -6
CSR as key                   sign               -6
empty password               sign               -12
plain PEM key                privateEncryptPwd  OpenSSL: nested asn1 error (not DER (a PEM text?), damaged, or a wrong password?)
certificate as key           privateDecryptPwd  OpenSSL: nested asn1 error (not DER (a PEM text?), damaged, or a wrong password?)
CSR as key                   privateDecryptPwd  OpenSSL: nested asn1 error (not DER (a PEM text?), damaged, or a wrong password?)
empty password               privateDecryptPwd  -12
for another key              privateDecryptPwd  -10
PEM certificate              publicEncryptCert  OpenSSL: nested asn1 error (not DER (a PEM text?), damaged, or a wrong password?)
PEM certificate              verifySign         OpenSSL: nested asn1 error (not DER (a PEM text?), damaged, or a wrong password?)
PEM certificate              getCertID          OpenSSL: nested asn1 error (not DER (a PEM text?), damaged, or a wrong password?)
other data                   verifySign         -19
Base64 signature             verifySign         -8
another key's certificate    verifySign         -8
line breaks                  base64dec          -21
a file read that failed      sign               -1
wrong passwords, codes not in the table: none
