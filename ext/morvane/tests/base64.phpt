--TEST--
base64enc, base64dec: shapes, zero bytes, the 3072-byte boundary, larger outputs, errors
--SKIPIF--
<?php if (!extension_loaded('morvane')) die('skip morvane not loaded'); ?>
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';

foreach (array('a', 'ab', 'abc') as $s) {
    $r = base64enc($s);
    show($r);
    echo $r['encode'], "\n";
}

// All bytes pass, zero bytes included, and come back.
$bin = "\0\1\0\xff\0";
$e = base64enc($bin);
echo $e['encode'], "\n";
$d = base64dec($e['encode']);
show($d);
var_dump($d['decode'] === $bin);

// 3072 bytes give 4096 characters: the largest output of the plain area.
$data = '';
for ($i = 0; $i < 3072; $i++) {
    $data .= chr(($i * 7) & 0xff);
}
$e = base64enc($data);
show($e);
var_dump($e['encode'] === base64_encode($data));

// Above it the area is sized to the output.
$data .= "\0tail";
$e = base64enc($data);
show($e);
var_dump($e['encode'] === base64_encode($data));
$d = base64dec($e['encode']);
show($d);
var_dump($d['decode'] === $data);

show(base64dec('QQ=='));
var_dump(base64enc(''));
var_dump(base64dec(''));
var_dump(base64dec('QUJ'));
?>
--EXPECTF--
array(encode:4 len=4)
YQ==
array(encode:4 len=4)
YWI=
array(encode:4 len=4)
YWJj
AAEA/wA=
array(decode:5 len=5)
bool(true)
array(encode:4096 len=4096)
bool(true)
array(encode:4104 len=4104)
bool(true)
array(decode:3077 len=3077)
bool(true)
array(decode:1 len=1)

Warning: base64 encode error! in %s on line %d
int(-1)

Warning: base64 decode error! in %s on line %d
int(-1)

Warning: base64 decode error! in %s on line %d
int(-21)
