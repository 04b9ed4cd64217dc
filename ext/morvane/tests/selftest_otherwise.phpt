--TEST--
morvane: under a libcrypto that computes a family's known answer otherwise, every call of that family returns -24 (the self-test's refusal), and the others answer
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!getenv('MORVANE_OTHERWISE_SHIM') || !getenv('MORVANE_TEST_MODULE') || !getenv('MORVANE_API_LIBRARY')) die('skip no libcrypto shim to preload (scripts/phpt.sh and scripts/phpt53.sh name it in an ordinary build)');
require dirname(__FILE__) . '/common.inc';
if (library_has_own_libcrypto()) die('skip the library carries its own libcrypto, hidden: no preload reaches it');
?>
--FILE--
<?php
/* Each family in a process of its own, with the shim preloaded. The
 * library is preloaded after it: PHP loads a module with RTLD_DEEPBIND,
 * which would bind the library loaded with it to libcrypto first. */
foreach (array('sha1', 'des', 'base64', 'rsa', 'cert') as $family) {
    echo '== ', $family, "\n";
    $run = 'MRV_OTHERWISE=' . $family . ' LD_PRELOAD='
        . escapeshellarg(getenv('MORVANE_OTHERWISE_SHIM') . ' ' . getenv('MORVANE_API_LIBRARY')) . ' '
        . escapeshellarg(getenv('TEST_PHP_EXECUTABLE')) . ' -n -d '
        . escapeshellarg('extension=' . getenv('MORVANE_TEST_MODULE')) . ' '
        . escapeshellarg(dirname(__FILE__) . '/selftest_otherwise_child.inc') . ' ' . $family;
    echo shell_exec($run . ' 2>&1');
}
?>
--EXPECT--
== sha1
sign: -24
verifySign: -24
another family: array
== des
desEncrypt: -24
desDecrypt: -24
another family: array
== base64
base64enc: -24
base64dec: -24
another family: array
== rsa
genRSAKeyPwd: -24
sign: -24
privateEncryptPwd: -24
privateDecryptPwd: -24
another family: array
== cert
verifySign: -24
getCertID: -24
getPublicKey: -24
publicEncryptCert: -24
publicDecryptCert: -24
another family: array
