<?php
// php -n -d extension=build/default/php8/morvane.so examples/quickstart.php
$key = file_get_contents(__DIR__ . '/demo-key.sealed');  // RSA key sealed under a password
$cert = file_get_contents(__DIR__ . '/demo-cert.der');   // its certificate (DER)
$password = rtrim(file_get_contents(__DIR__ . '/demo-password'), "\r\n");

$s = sign('Pay 100 coins to Alice', $key, $password);
if (!is_array($s)) {                                     // failure: a warning and an int
    exit('sign: ' . morvane_error_string($s) . "\n");
}
echo 'signature: ', base64enc($s['signature'])['encode'], "\n";
echo 'valid: ', var_export(verifySign('Pay 100 coins to Alice', $cert, $s['signature']) === 0, true), "\n";

$e = publicEncryptCert('the vault code is 4711', $cert); // for the key holder only
echo 'decrypted: ', privateDecryptPwd($e['encryption'], $key, $password)['decryption'], "\n";
