--TEST--
genRSAKeyPwd: the two sealed keys, the password's zero-byte end, key sizes it refuses
--SKIPIF--
<?php if (!extension_loaded('morvane')) die('skip morvane not loaded'); ?>
--FILE--
<?php
require dirname(__FILE__) . '/common.inc';

$r = genRSAKeyPwd(1024, 'not read', "first\0ignored");
show($r);
$s = sign('data', $r['private'], 'first');
show($s);
$r2 = genRSAKeyPwd(1024, '', 'first');
var_dump($r2['public'] !== $r['public']);

var_dump(genRSAKeyPwd(0, '', 'pw'));
var_dump(genRSAKeyPwd(2048, '', 'pw'));
?>
--EXPECTF--
array(public:140 publen=140 private:%d prilen=%d)
array(signature:128 len=128)
bool(true)

Warning: generate RSA key error! in %s on line %d
int(-1)

Warning: generate RSA key error! in %s on line %d
int(-3)
