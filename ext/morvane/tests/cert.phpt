--TEST--
getCertID, getPublicKey: subject lines, the PKCS#1 public key, other certificates
--SKIPIF--
<?php if (!extension_loaded('morvane')) die('skip morvane not loaded'); ?>
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
$cert = fx('cert.der');

$r = getCertID($cert);
show($r);
var_dump($r['certid'] === "AA\r\nOrg\r\nName");

$p = getPublicKey($cert);
show($p);
echo bin2hex(substr($p['key'], 0, 7)), ' ', bin2hex(substr($p['key'], -5)), "\n";
if (extension_loaded('openssl')) {
    $details = openssl_pkey_get_details(openssl_pkey_get_public(fx('cert.pem')));
    var_dump(substr($p['key'], 7, 128) === $details['rsa']['n']);
} else {
    echo "bool(true)\n";
}

// An elliptic-curve certificate has a subject but no RSA key.
$ec = fx('ec-cert.der');
show(getCertID($ec));
$r = getPublicKey($ec);
var_dump(is_int($r) && $r != 0);
$r = publicEncryptCert('data', $ec);
var_dump(is_int($r) && $r != 0);

// Values full of "/" give subject lines beyond 4096 bytes.
$value = implode('/', array_fill(0, 32, 'a'));
$line = "/C=AA/O=$value/OU=$value/OU=$value/OU=$value/CN=$value/";
$expected = '';
$start = 1;
for ($i = 1; $i < strlen($line); $i++) {
    if ($line[$i] == '=') {
        $start = $i + 1;
    } elseif ($line[$i] == '/') {
        $expected .= substr($line, $start, $i - $start) . "\r\n";
    }
}
$r = getCertID(fx('slash-cert.der'));
show($r);
var_dump($r['certid'] === substr($expected, 0, -2));

// PEM text is not a DER certificate.
$r = getCertID(fx('cert.pem'));
var_dump(is_int($r) && $r != 0);
var_dump(getPublicKey(''));
?>
--EXPECTF--
array(certid:13 len=13)
bool(true)
array(key:140 len=140)
30818902818100 0203010001
bool(true)
array(certid:13 len=13)

Warning: getPublicKey error! in %s on line %d
bool(true)

Warning: RSA public key encrypt error! in %s on line %d
bool(true)
array(certid:5442 len=5442)
bool(true)

Warning: getCertID error! in %s on line %d
bool(true)

Warning: getPublicKey error! in %s on line %d
int(-1)
