--TEST--
morvane: what docs/php.md says about ext/openssl and the openssl command holds
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!extension_loaded('openssl')) die('skip needs ext/openssl');
?>
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
$key = fx('key.sealed');
$pw = fx_password('key.password');
$cert = fx('cert.der');
$pem = fx('cert.pem');

// base64enc gives base64_encode's text.
$same = true;
for ($n = 1; $n <= 300; $n += 7) {
    $bytes = openssl_random_pseudo_bytes($n);
    $r = base64enc($bytes);
    $same = $same && $r['encode'] === base64_encode($bytes);
}
var_dump($same);

// The PEM to DER line of the docs.
$der = base64_decode(preg_replace('/-----[^-]+-----|\s+/', '', $pem));
var_dump($der === $cert);

// One block of openssl_public_encrypt opens with privateDecryptPwd.
openssl_public_encrypt('for the key holder', $block, $pem, OPENSSL_PKCS1_PADDING);
$d = privateDecryptPwd($block, $key, $pw);
var_dump($d['decryption']);

// A signature checks with the documented openssl pkeyutl command.
$data = 'Pay 100 coins to Alice';
$s = sign($data, $key, $pw);
$dir = sys_get_temp_dir() . '/morvane-interop-' . getmypid();
mkdir($dir);
file_put_contents("$dir/data.txt", $data);
file_put_contents("$dir/data.sig", $s['signature']);
file_put_contents("$dir/cert.der", $cert);
$cmd = "cd $dir && openssl sha1 -binary data.txt > data.sha1 && "
     . "openssl pkeyutl -verify -certin -keyform DER -inkey cert.der -in data.sha1 -sigfile data.sig 2>&1";
echo trim((string)shell_exec($cmd)), "\n";
// and with the ext/openssl lines of the docs
openssl_public_decrypt($s['signature'], $digest, $pem);
var_dump(is_string($digest) && hash_equals(sha1($data, true), $digest));
// while openssl_verify, which expects a DigestInfo, rejects it
var_dump(openssl_verify($data, $s['signature'], $pem, OPENSSL_ALGO_SHA1));
foreach (glob("$dir/*") as $f) {
    unlink($f);
}
rmdir($dir);
?>
--EXPECT--
bool(true)
bool(true)
string(18) "for the key holder"
Signature Verified Successfully
bool(true)
int(0)
