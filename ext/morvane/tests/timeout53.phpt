--TEST--
morvane in PHP 5.3: a timeout inside a library call of each family is delivered after the call; the worker then makes every call again and holds no copy of the key
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (version_compare(PHP_VERSION, '7', '>=')) die('skip PHP 7 and later end a timeout between opcodes, never inside a call');
if (!getenv('MORVANE_SIGPROF_HOOK') || !getenv('MORVANE_PHP53_MODULE') || !getenv('MORVANE_API_LIBRARY')) die('skip no SIGPROF stand-ins to preload (scripts/phpt53.sh names them)');
if (!is_readable('/proc/self/mem')) die('skip no /proc/self/mem to scan');
?>
--FILE--
<?php
$cases = array(
    array('privateDecryptPwd', 'RSA_private_decrypt'),
    array('privateDecryptPwd', 'd2i_RSAPrivateKey_bio'),
    array('sign', 'RSA_private_encrypt'),
    array('privateEncryptPwd', 'd2i_RSAPrivateKey_bio'),
    array('genRSAKeyPwd', 'i2d_RSAPrivateKey'),
    array('getCertID', 'X509_up_ref'),
    array('getPublicKey', 'RSA_up_ref'),
    array('verifySign', 'RSA_public_decrypt'),
    array('publicEncryptCert', 'RSA_public_encrypt'),
    array('publicDecryptCert', 'RSA_public_decrypt'),
    array('desEncrypt', 'EVP_EncryptUpdate'),
    array('desDecrypt', 'EVP_DecryptUpdate'),
    array('base64enc', 'EVP_EncodeBlock'),
    array('base64dec', 'EVP_DecodeBlock'),
    array('genDESKey', 'rand'),
    array('time-limit', ''),
);
/* Each case in a process of its own: the engine leaves SIGPROF blocked
 * after its timeout, so a request times out once. A call that hangs on a
 * lock left held ends that process after 120 s (SIGALRM). The library is
 * preloaded after the stand-ins: the engine loads a module with
 * RTLD_DEEPBIND, which would bind the library loaded with it to libcrypto
 * first. The engine binds lazily: a function's first call saves the vector
 * registers on the stack, which therefore must hold nothing of the call
 * once the module returns. */
$run = 'LD_PRELOAD=' . escapeshellarg(getenv('MORVANE_SIGPROF_HOOK') . ' ' . getenv('MORVANE_API_LIBRARY'))
    . ' MRV_SIGPROF_WATCHDOG=120 ' . escapeshellarg(getenv('TEST_PHP_EXECUTABLE'))
    . ' -n -d display_errors=1 -d log_errors=0 -d html_errors=0 -d '
    . escapeshellarg('extension=' . getenv('MORVANE_PHP53_MODULE')) . ' '
    . escapeshellarg(dirname(__FILE__) . '/timeout53_child.inc');
foreach ($cases as $c) {
    echo '== ', $c[0], ' ', $c[1], "\n";
    $out = shell_exec($run . ' ' . escapeshellarg($c[0]) . ' ' . escapeshellarg($c[1]) . ' 2>&1');
    foreach (explode("\n", (string)$out) as $line) {
        if (preg_match('/Fatal error: (Maximum execution time of \d+ seconds? exceeded)/', $line, $m)) {
            echo $m[1], "\n";
        } elseif (preg_match('/^(fired in|every call again|genDESKey|copies of the key|on the stack|the call returned)/', $line)) {
            echo $c[0] === 'time-limit' ? preg_replace('/^fired in:.*/', 'fired in: -', $line) : $line, "\n";
        }
    }
}
?>
--EXPECTF--
== privateDecryptPwd RSA_private_decrypt
Maximum execution time of 300 seconds exceeded
fired in: RSA_private_decrypt
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== privateDecryptPwd d2i_RSAPrivateKey_bio
Maximum execution time of 300 seconds exceeded
fired in: d2i_RSAPrivateKey_bio
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== sign RSA_private_encrypt
Maximum execution time of 300 seconds exceeded
fired in: RSA_private_encrypt
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== privateEncryptPwd d2i_RSAPrivateKey_bio
Maximum execution time of 300 seconds exceeded
fired in: d2i_RSAPrivateKey_bio
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== genRSAKeyPwd i2d_RSAPrivateKey
Maximum execution time of 300 seconds exceeded
fired in: i2d_RSAPrivateKey
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== getCertID X509_up_ref
Maximum execution time of 300 seconds exceeded
fired in: X509_up_ref
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== getPublicKey RSA_up_ref
Maximum execution time of 300 seconds exceeded
fired in: RSA_up_ref
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== verifySign RSA_public_decrypt
Maximum execution time of 300 seconds exceeded
fired in: RSA_public_decrypt
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== publicEncryptCert RSA_public_encrypt
Maximum execution time of 300 seconds exceeded
fired in: RSA_public_encrypt
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== publicDecryptCert RSA_public_decrypt
Maximum execution time of 300 seconds exceeded
fired in: RSA_public_decrypt
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== desEncrypt EVP_EncryptUpdate
Maximum execution time of 300 seconds exceeded
fired in: EVP_EncryptUpdate
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== desDecrypt EVP_DecryptUpdate
Maximum execution time of 300 seconds exceeded
fired in: EVP_DecryptUpdate
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== base64enc EVP_EncodeBlock
Maximum execution time of 300 seconds exceeded
fired in: EVP_EncodeBlock
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== base64dec EVP_DecodeBlock
Maximum execution time of 300 seconds exceeded
fired in: EVP_DecodeBlock
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== genDESKey rand
Maximum execution time of 300 seconds exceeded
fired in: rand
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
== time-limit 
Maximum execution time of 1 second exceeded
fired in: -
every call again: ok
genDESKey: same key and generator
copies of the key: 0
on the stack: 0
