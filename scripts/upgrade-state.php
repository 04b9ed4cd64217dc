<?php
// What the library hands out, kept across a Debian release upgrade
// (scripts/repo-upgrade-inside.sh): `save` writes, under the old release's
// PHP and libcrypto, signatures and ciphertexts of sealed keys; `check`,
// after the upgrade, requires that the same keys still unseal, sign to the
// same bytes, verify and decrypt what was made before.
//   php upgrade-state.php save|check DIR           (CLI)
//   MRV_STATE_MODE=check MRV_STATE_DIR=DIR          (FastCGI parameters, FPM)
// DIR holds password, key.sealed and key.der (morvane-keytool genkey and
// selfsign) and demo-key.sealed, demo-cert.der, demo-password. Prints
// "ok NAME" or "FAIL NAME" per result, then "N ok, N failed".
if (PHP_SAPI === 'cli') {
    [$mode, $dir] = [$argv[1] ?? '', $argv[2] ?? ''];
} else {
    header('Content-Type: text/plain');
    [$mode, $dir] = [$_SERVER['MRV_STATE_MODE'] ?? '', $_SERVER['MRV_STATE_DIR'] ?? ''];
}
if (!in_array($mode, ['save', 'check'], true) || !is_dir($dir)) {
    echo "usage: upgrade-state.php save|check DIR\n";
    exit(2);
}

function rd(string $dir, string $name): string
{
    $s = file_get_contents("$dir/$name");
    if ($s === false) {
        echo "FAIL cannot read $dir/$name\n";
        exit(1);
    }
    return $s;
}

$message = 'Pay 100 coins to Alice';
$secret = 'the vault code is 4711';
$notice = 'signed notice, opened with the certificate';
$password = rtrim(rd($dir, 'password'), "\r\n");
$demo_password = rtrim(rd($dir, 'demo-password'), "\r\n");
$key = rd($dir, 'key.sealed');
$cert = rd($dir, 'key.der');
$demo_key = rd($dir, 'demo-key.sealed');
$demo_cert = rd($dir, 'demo-cert.der');

// Results that are the same bytes for the same inputs, by name.
function fixed(string $dir, string $key, string $cert, string $password, string $demo_key,
               string $demo_password, string $message, string $notice): array
{
    $out = [];
    $out['sign, key sealed by the tool'] = sign($message, $key, $password)['signature'] ?? null;
    $out['sign, demo key'] = sign($message, $demo_key, $demo_password)['signature'] ?? null;
    if (is_file("$dir/gen.sealed")) {
        $out['sign, key from genRSAKeyPwd'] =
            sign($message, file_get_contents("$dir/gen.sealed"), $password)['signature'] ?? null;
    }
    $out['privateEncryptPwd'] = privateEncryptPwd($notice, $key, $password)['encryption'] ?? null;
    $des_key = genDESKey(24, '20240607')['key'] ?? null;
    $out['genDESKey'] = $des_key;
    $out['desEncrypt'] = desEncrypt($message, (string) $des_key)['encryption'] ?? null;
    $out['base64enc'] = base64enc($message . "\x00\xff")['encode'] ?? null;
    $out['getPublicKey'] = getPublicKey($cert)['key'] ?? null;
    $out['getCertID'] = getCertID($cert)['certid'] ?? null;
    return $out;
}

$ok = 0;
$failed = 0;
function report(bool $good, string $name): void
{
    global $ok, $failed;
    echo $good ? "ok $name\n" : "FAIL $name\n";
    $good ? $ok++ : $failed++;
}

if ($mode === 'save') {
    $pair = genRSAKeyPwd(1024, '', $password);
    report(is_array($pair), 'genRSAKeyPwd');
    if (is_array($pair)) {
        file_put_contents("$dir/gen.sealed", $pair['private']);
    }
    foreach (fixed($dir, $key, $cert, $password, $demo_key, $demo_password, $message, $notice) as $name => $bytes) {
        report(is_string($bytes), $name);
        file_put_contents("$dir/fixed-" . md5($name), (string) $bytes);
    }
    $e = publicEncryptCert($secret, $cert);
    report(is_array($e), 'publicEncryptCert');
    file_put_contents("$dir/encrypted", $e['encryption'] ?? '');
} else {
    foreach (fixed($dir, $key, $cert, $password, $demo_key, $demo_password, $message, $notice) as $name => $bytes) {
        $before = @file_get_contents("$dir/fixed-" . md5($name));
        report(is_string($bytes) && $before !== false && $bytes === $before, "$name: the same bytes as before");
    }
    $before_sig = (string) @file_get_contents("$dir/fixed-" . md5('sign, key sealed by the tool'));
    report(verifySign($message, $cert, $before_sig) === 0, 'verifySign of the signature made before');
    $d = privateDecryptPwd((string) @file_get_contents("$dir/encrypted"), $key, $password);
    report(($d['decryption'] ?? null) === $secret, 'privateDecryptPwd of what was encrypted before');
    $p = publicDecryptCert((string) @file_get_contents("$dir/fixed-" . md5('privateEncryptPwd')), $cert);
    report(($p['decryption'] ?? null) === $notice, 'publicDecryptCert of what was encrypted before');
    $e = publicEncryptCert($secret, $cert);
    $d = is_array($e) ? privateDecryptPwd($e['encryption'], $key, $password) : null;
    report(($d['decryption'] ?? null) === $secret, 'publicEncryptCert and privateDecryptPwd now');
}
echo "$ok ok, $failed failed\n";
exit($failed === 0 ? 0 : 1);
