--TEST--
morvane: an output the request can hold in its area but not copy into the result gives the warning and -1, not PHP's fatal error
--SKIPIF--
<?php
if (!extension_loaded('morvane')) die('skip morvane not loaded');
if (!function_exists('morvane_error_string')) die('skip the PHP 7 and 8 module sees memory_limit');
if (getenv('USE_ZEND_ALLOC') === '0') die('skip needs PHP\'s allocator, which enforces memory_limit');
?>
--INI--
memory_limit=128M
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';
// Regression: the affordability check counted the output area only. The
// result string PHP copies from the area comes on top of it, so outputs
// whose area fitted below memory_limit (9 MiB into publicEncryptCert under
// 128M: an area of 108 MiB, then 10 MiB of result) ended the script with
// "Allowed memory size exhausted". Each case must give its complete result
// or the function's warning and -1.
$warning = null;
function note_warning($no, $text)
{
    global $warning;
    $warning = $text;
    return true;
}
// $expect(result array) says whether a result is complete.
function attempt($label, $call, $expect)
{
    global $warning;
    $warning = null;
    set_error_handler('note_warning');
    $r = call_user_func($call);
    restore_error_handler();
    if (is_array($r)) {
        $ok = call_user_func($expect, $r);
        $what = 'result';
    } else {
        $ok = $r === -1 && $warning !== null;
        $what = "-1 and \"$warning\"";
    }
    echo $label, ": ", $ok ? "ok" : "WRONG ($what)", "\n";
    unset($r);
}

$cert = fx('cert.der'); // 1024-bit key: 117 data bytes per 128-byte block
$data = null;
foreach (array(8, 9, 10) as $mib) {
    $data = null;
    $data = str_repeat('a', $mib << 20);
    attempt("publicEncryptCert $mib MiB",
        function () use ($data, $cert) { return publicEncryptCert($data, $cert); },
        function ($r) use ($data) {
            return $r['len'] === 128 * (int)ceil(strlen($data) / 117) && strlen($r['encryption']) === $r['len'];
        });
}

// Outputs as long as their area: the copy doubles what the call needs.
$data = null;
$data = str_repeat('a', 40 << 20);
attempt('base64enc 40 MiB',
    function () use ($data) { return base64enc($data); },
    function ($r) use ($data) { return $r['len'] === 4 * (int)ceil(strlen($data) / 3); });
$data = null;
$data = str_repeat('A', 50 << 20);
attempt('base64dec 50 MiB',
    function () use ($data) { return base64dec($data); },
    function ($r) use ($data) { return $r['len'] === strlen($data) / 4 * 3; });

$data = null;
ini_set('memory_limit', '32M');
$data = str_repeat('a', 12 << 20);
attempt('desEncrypt 12 MiB under 32M',
    function () use ($data) { return desEncrypt($data, 'key'); },
    function ($r) use ($data) { return $r['len'] === strlen($data) + 8; });
$data = null;
$data = str_repeat('a', 12 << 20);
attempt('desDecrypt 12 MiB under 32M',
    function () use ($data) { return desDecrypt($data, 'key'); },
    function ($r) use ($data) { return $r['len'] <= strlen($data); });
echo "no fatal error\n";
?>
--EXPECT--
publicEncryptCert 8 MiB: ok
publicEncryptCert 9 MiB: ok
publicEncryptCert 10 MiB: ok
base64enc 40 MiB: ok
base64dec 50 MiB: ok
desEncrypt 12 MiB under 32M: ok
desDecrypt 12 MiB under 32M: ok
no fatal error
