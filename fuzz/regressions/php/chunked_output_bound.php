<?php
// publicEncryptCert of 16 MiB: the module sized its output area at 12 bytes
// per input byte (201 MB here) from PHP's request memory, beyond the default
// memory_limit of 128 MB, and PHP ended the script with "Allowed memory size
// exhausted". Now: an array, or the warning and an integer.
set_error_handler(function () { return true; });
$cert = file_get_contents(__DIR__ . '/../../../examples/demo-cert.der');
$r = publicEncryptCert(str_repeat('a', 16 << 20), $cert);
$ok = is_array($r) || (is_int($r) && $r !== 0);
echo $ok ? "ok\n" : "unexpected result\n";
exit($ok ? 0 : 1);
