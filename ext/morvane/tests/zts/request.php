<?php
/* One request of the threaded host (host.cpp): every function of the module
 * once, each result checked against ext/openssl or a value recorded here,
 * and the module's information row against the cache the host configured
 * ($expect_cache, set by the host before it includes this file). Prints one
 * "FAIL ..." line per failed check, then "checks N failed M". */
require dirname(__DIR__) . '/common.inc';

$checks = 0;
$failed = 0;
function check($what, $ok)
{
    global $checks, $failed;
    $checks++;
    if ($ok !== true) {
        $failed++;
        echo "FAIL $what\n";
    }
}

/* Any warning not asked for is a failure; the calls expected to fail are
 * silenced with @. */
set_error_handler(function ($no, $text) {
    if (error_reporting() & $no) {
        check("no warning (got: $text)", false);
    }
    return true;
});

$key = fx('key.sealed');
$pw = fx_password('key.password');
$cert = fx('cert.der');
$pem = fx('cert.pem');
$data = 'Pay 100 coins to Alice, thread ' . $thread . ', request ' . $request;

// The information row, from the first request of every thread on.
check('info row "' . var_export(info_row('sealed-key cache'), true) . "\" is \"$expect_cache\"",
      info_row('sealed-key cache') === $expect_cache);

check('confirm_morvane_compiled', confirm_morvane_compiled('morvane') ===
      'Congratulations! You have successfully modified ext/morvane/config.m4. '
      . 'Module morvane is now compiled into PHP.');
check('morvane_error_string', morvane_error_string(MORVANE_ERR_UNSEAL) ===
      'unsealing a key with CEA failed (empty password?)');

// Base64: base64_encode's text and back.
$bytes = random_bytes(1 + $request % 97);
$b = base64enc($bytes);
check('base64enc', is_array($b) && $b['encode'] === base64_encode($bytes) && $b['len'] === strlen($b['encode']));
$d = base64dec($b['encode']);
check('base64dec', is_array($d) && $d['decode'] === $bytes && $d['len'] === strlen($bytes));

// The certificate.
$id = getCertID($cert);
check('getCertID', is_array($id) && $id['certid'] === "AA\r\nOrg\r\nName" && $id['len'] === 13);
$p = getPublicKey($cert);
$details = openssl_pkey_get_details(openssl_pkey_get_public($pem));
check('getPublicKey', is_array($p) && substr($p['key'], 7, 128) === $details['rsa']['n']);

// Signatures: the recorded one (RSA PKCS#1 v1.5 over SHA-1 is
// deterministic), the digest ext/openssl recovers, verifySign.
$s = sign('Pay 100 coins to Alice', $key, $pw);
check('sign (recorded)', is_array($s) && sha1($s['signature']) === 'd6cfdd1939e5484e59dc6de0a38544bb578272ac');
$s = sign($data, $key, $pw);
check('sign', is_array($s) && $s['len'] === 128);
check('sign (ext/openssl)', openssl_public_decrypt($s['signature'], $digest, $pem) && $digest === sha1($data, true));
check('verifySign', verifySign($data, $cert, $s['signature']) === 0);
$bad = $s['signature'];
$bad[5] = chr(ord($bad[5]) ^ 1);
check('verifySign (altered)', @verifySign($data, $cert, $bad) === MORVANE_ERR_PUBLIC_DECRYPT);
check('sign (wrong password)', @sign($data, $key, $pw . 'x') === MORVANE_ERR_PRIVKEY_DECODE);
check('sign (after a wrong password)', sign($data, $key, $pw) === $s);

// The chunked RSA encryptions, both ways, against ext/openssl.
$long = str_repeat($data . ' ', 9);
$e = privateEncryptPwd($data, $key, $pw);
check('privateEncryptPwd (ext/openssl)', is_array($e) && openssl_public_decrypt($e['encryption'], $plain, $pem) && $plain === $data);
$d = publicDecryptCert($e['encryption'], $cert);
check('publicDecryptCert', is_array($d) && $d['decryption'] === $data);
$e = privateEncryptPwd($long, $key, $pw);
$d = publicDecryptCert($e['encryption'], $cert);
check('privateEncryptPwd, publicDecryptCert (chunks)', is_array($d) && $d['decryption'] === $long);
$e = publicEncryptCert($long, $cert);
$d = privateDecryptPwd($e['encryption'], $key, $pw);
check('publicEncryptCert, privateDecryptPwd (chunks)', is_array($d) && $d['decryption'] === $long);
openssl_public_encrypt($data, $block, $pem, OPENSSL_PKCS1_PADDING);
$d = privateDecryptPwd($block, $key, $pw);
check('privateDecryptPwd (ext/openssl)', is_array($d) && $d['decryption'] === $data);
check('privateDecryptPwd (other key)', @privateDecryptPwd($block, fx('key2.sealed'), fx_password('key2.password')) === MORVANE_ERR_PRIVATE_DECRYPT);

// Triple-DES: the recorded seeded key, OpenSSL's DES-EDE3-CBC.
$k = genDESKey(24, '20240607');
check('genDESKey (recorded)', is_array($k) && bin2hex($k['key']) === 'b157b1a6bfccaa7572dbaab45901148d7b2a4d6eb09b5884');
$e = desEncrypt($data, $k['key']);
check('desEncrypt (ext/openssl)', is_array($e) && $e['encryption'] === openssl_encrypt($data, 'des-ede3-cbc', $k['key'], OPENSSL_RAW_DATA, str_repeat("\0", 8)));
$d = desDecrypt($e['encryption'], $k['key']);
check('desDecrypt', is_array($d) && $d['decryption'] === $data);

// A new key pair (its public key comes sealed: no peer reads it): the
// private key signs, the same every time, and only under its password.
if ($request % 4 == 0) {
    $pair = genRSAKeyPwd(1024, '', $pw);
    check('genRSAKeyPwd', is_array($pair) && $pair['publen'] === 140 && $pair['prilen'] === strlen($pair['private']));
    $s = sign($data, $pair['private'], $pw);
    check('genRSAKeyPwd, sign', is_array($s) && $s['len'] === 128 && sign($data, $pair['private'], $pw) === $s);
    check('genRSAKeyPwd, sign (wrong password)', @sign($data, $pair['private'], 'x' . $pw) === MORVANE_ERR_PRIVKEY_DECODE);
}

echo "checks $checks failed $failed\n";
