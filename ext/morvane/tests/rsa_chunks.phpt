--TEST--
privateEncryptPwd/publicDecryptCert and publicEncryptCert/privateDecryptPwd: chunk boundaries, outputs above 4096 bytes, failures
--SKIPIF--
<?php if (!extension_loaded('morvane')) die('skip morvane not loaded'); ?>
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
$key = fx('key.sealed');
$pw = fx_password('key.password');
$cert = fx('cert.der');

function sample($n)
{
    $s = '';
    for ($i = 0; $i < $n; $i++) {
        $s .= chr(($i * 13 + 5) & 0xff);
    }
    return $s;
}

// 117 bytes fill one 1024-bit block, 118 need two, 234 fill two; 3744 is 32
// chunks, the plain area's 4096 bytes; 4000 bytes need 35 blocks.
foreach (array(117, 118, 234, 3744, 4000) as $n) {
    $data = sample($n);
    echo "$n bytes\n";
    $e = privateEncryptPwd($data, $key, $pw);
    show($e);
    $d = publicDecryptCert($e['encryption'], $cert);
    show($d);
    var_dump($d['decryption'] === $data);
    $e = publicEncryptCert($data, $cert);
    show($e);
    $d = privateDecryptPwd($e['encryption'], $key, $pw . "\0ignored");
    var_dump($d['decryption'] === $data);
}

// Each block of the private-key encryption is PKCS#1 type 1 for the peer.
$e = privateEncryptPwd(sample(118), $key, $pw);
if (extension_loaded('openssl')) {
    openssl_public_decrypt(substr($e['encryption'], 128), $last, fx('cert.pem'));
    var_dump($last === substr(sample(118), 117));
} else {
    echo "bool(true)\n";
}

// Random padding: two encryptions differ.
$a = publicEncryptCert('same', $cert);
$b = publicEncryptCert('same', $cert);
var_dump($a['encryption'] !== $b['encryption']);

show(publicDecryptCert(str_repeat('x', 100), $cert));
var_dump(publicDecryptCert($a['encryption'], $cert));
var_dump(privateEncryptPwd('data', $key, str_repeat('p', 128)));
var_dump(privateDecryptPwd($a['encryption'], $key, str_repeat('p', 128)));
var_dump(publicEncryptCert('', $cert));
var_dump(publicEncryptCert('data', ''));
var_dump(privateEncryptPwd('', $key, $pw));
$r = privateDecryptPwd($a['encryption'], $key, 'wrong password');
var_dump(is_int($r) && $r != 0);
?>
--EXPECTF--
117 bytes
array(encryption:128 len=128)
array(decryption:117 len=117)
bool(true)
array(encryption:128 len=128)
bool(true)
118 bytes
array(encryption:256 len=256)
array(decryption:118 len=118)
bool(true)
array(encryption:256 len=256)
bool(true)
234 bytes
array(encryption:256 len=256)
array(decryption:234 len=234)
bool(true)
array(encryption:256 len=256)
bool(true)
3744 bytes
array(encryption:4096 len=4096)
array(decryption:3744 len=3744)
bool(true)
array(encryption:4096 len=4096)
bool(true)
4000 bytes
array(encryption:4480 len=4480)
array(decryption:4000 len=4000)
bool(true)
array(encryption:4480 len=4480)
bool(true)
bool(true)
bool(true)
array(decryption:0 len=0)

Warning: RSA public key Decrypt error! in %s on line %d
int(-8)

Warning: RSA private key encrypt error! in %s on line %d
int(-1)

Warning: RSA private key decrypt error! in %s on line %d
int(-1)

Warning: RSA public key encrypt error! in %s on line %d
int(-1)

Warning: RSA public key encrypt error! in %s on line %d
int(-1)

Warning: RSA private key encrypt error! in %s on line %d
int(-1)

Warning: RSA private key decrypt error! in %s on line %d
bool(true)
