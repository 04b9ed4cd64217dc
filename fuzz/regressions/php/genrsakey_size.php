<?php
// genRSAKeyPwd with a size of 100,000 bits: OpenSSL's key generation has no
// upper limit and ran for many minutes before the key's encoding was found
// too long for the work area. Now: the warning and an integer at once.
set_error_handler(function () { return true; });
$r = genRSAKeyPwd(100000, '', 'password');
$ok = is_int($r) && $r !== 0;
echo $ok ? "ok\n" : "unexpected result\n";
exit($ok ? 0 : 1);
