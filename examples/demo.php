<?php
/*
 * A tour of the morvane PHP functions.
 *
 *   php -n -d extension=build/default/php8/morvane.so examples/demo.php
 *
 * (-n: this module alone, not one enabled system-wide.)
 *
 * Uses the demo key pair beside this file: demo-key.sealed (an RSA private
 * key sealed under the password in demo-password) and demo-cert.der (its
 * certificate). Written for PHP 5.3 and later.
 */

if (!extension_loaded('morvane')) {
    fwrite(STDERR, "the morvane extension is not loaded: php -d extension=.../morvane.so " .
        basename(__FILE__) . "\n");
    exit(2);
}

$dir = dirname(__FILE__);
$checks = 0;
$failures = 0;

function hex_snippet($bytes, $shown = 16)
{
    $hex = bin2hex(substr($bytes, 0, $shown));
    return strlen($bytes) > $shown ? $hex . '...' : $hex;
}

function text_snippet($text, $shown = 48)
{
    return strlen($text) > $shown ? substr($text, 0, $shown) . '...' : $text;
}

function line($label, $value)
{
    printf("  %-22s %s\n", $label, $value);
}

function check($label, $ok)
{
    global $checks, $failures;
    $checks++;
    if (!$ok) {
        $failures++;
    }
    printf("  %-52s %s\n", $label, $ok ? 'OK' : 'FAIL');
    return $ok;
}

/* A morvane function returns an array on success and its integer result
 * code on failure. */
function result($r, $what)
{
    if (!is_array($r)) {
        check("$what (result code " . var_export($r, true) . ")", false);
        return null;
    }
    return $r;
}

function read_file($path)
{
    $bytes = @file_get_contents($path);
    if ($bytes === false) {
        fwrite(STDERR, "cannot read $path (examples/make-demo-keys.sh makes the demo key pair)\n");
        exit(2);
    }
    return $bytes;
}

$key = read_file("$dir/demo-key.sealed");
$cert = read_file("$dir/demo-cert.der");
$lines = explode("\n", read_file("$dir/demo-password"));
$password = rtrim($lines[0], "\r");

echo 'morvane ', phpversion('morvane'), ' on PHP ', PHP_VERSION, "\n";

echo "\n1. A new RSA key pair, handed out sealed under a password\n";
$pair = result(genRSAKeyPwd(1024, '', 'a new password'), 'genRSAKeyPwd');
if ($pair) {
    line('sealed public key', $pair['publen'] . ' bytes  ' . hex_snippet($pair['public']));
    line('sealed private key', $pair['prilen'] . ' bytes  ' . hex_snippet($pair['private']));
    $s = result(sign('hello', $pair['private'], 'a new password'), 'sign with the new key');
    if ($s) {
        check('the new private key signs (' . $s['len'] . '-byte signature)', $s['len'] == 128);
    }
}

echo "\n2. Signing with the demo key, verifying with its certificate\n";
$message = 'Pay 100 coins to Alice';
$sig = result(sign($message, $key, $password), 'sign');
if ($sig) {
    line('message', $message);
    line('signature', $sig['len'] . ' bytes  ' . hex_snippet($sig['signature']));
    check('verifySign accepts the signature', verifySign($message, $cert, $sig['signature']) === 0);
    $code = @verifySign('Pay 900 coins to Alice', $cert, $sig['signature']);
    check("verifySign rejects an altered message (code $code)", $code !== 0);
}

echo "\n3. The certificate\n";
$id = result(getCertID($cert), 'getCertID');
if ($id) {
    line('subject values', str_replace("\r\n", ' | ', $id['certid']));
}
$pub = result(getPublicKey($cert), 'getPublicKey');
if ($pub) {
    line('RSA public key', $pub['len'] . ' bytes of PKCS#1 DER  ' . hex_snippet($pub['key']));
}

echo "\n4. Private key encrypts, certificate decrypts\n";
$secret = str_repeat('Sealed keys never leave the library unsealed. ', 4);
$enc = result(privateEncryptPwd($secret, $key, $password), 'privateEncryptPwd');
if ($enc) {
    line('plain text', strlen($secret) . ' bytes  "' . text_snippet($secret) . '"');
    line('encrypted', $enc['len'] . ' bytes  ' . hex_snippet($enc['encryption']));
    $dec = result(publicDecryptCert($enc['encryption'], $cert), 'publicDecryptCert');
    if ($dec) {
        check('publicDecryptCert gives the text back', $dec['decryption'] === $secret);
    }
}

echo "\n5. Certificate encrypts, private key decrypts\n";
$enc = result(publicEncryptCert($secret, $cert), 'publicEncryptCert');
if ($enc) {
    line('encrypted', $enc['len'] . ' bytes  ' . hex_snippet($enc['encryption']));
    $dec = result(privateDecryptPwd($enc['encryption'], $key, $password), 'privateDecryptPwd');
    if ($dec) {
        check('privateDecryptPwd gives the text back', $dec['decryption'] === $secret);
    }
}

echo "\n6. Triple-DES with a seeded key\n";
$desKey = result(genDESKey(24, '20240607'), 'genDESKey');
if ($desKey) {
    line('key from seed 20240607', $desKey['len'] . ' bytes  ' . hex_snippet($desKey['key'], 24));
    $again = genDESKey(24, '20240607');
    check('the same seed gives the same key', $again === $desKey);
    $plain = 'Meet at the north gate at nine.';
    $enc = result(desEncrypt($plain, $desKey['key']), 'desEncrypt');
    if ($enc) {
        line('plain text', strlen($plain) . ' bytes  "' . $plain . '"');
        line('encrypted', $enc['len'] . ' bytes  ' . hex_snippet($enc['encryption'], 32));
        $dec = result(desDecrypt($enc['encryption'], $desKey['key']), 'desDecrypt');
        if ($dec) {
            check('desDecrypt gives the text back', $dec['decryption'] === $plain);
        }
    }
}

echo "\n7. Base64\n";
$bytes = "morvane\0\1\2\xff";
$b64 = result(base64enc($bytes), 'base64enc');
if ($b64) {
    line('encoded', $b64['len'] . ' characters  ' . $b64['encode']);
    $back = result(base64dec($b64['encode']), 'base64dec');
    if ($back) {
        check('base64dec gives the bytes back, zero byte included', $back['decode'] === $bytes);
    }
}

echo "\n";
if ($failures == 0) {
    echo "demo: $checks checks, all OK\n";
    exit(0);
}
echo "demo: $failures of $checks checks FAILED\n";
exit(1);
