<?php
// One worker of the process-scaling benchmark (bench/bench.php --scale):
// waits for the common start time, then signs 1 KiB with the sealed key
// until the end time, and prints its count of calls.
//   php -n -d extension=morvane.so bench/scale_worker.php SEALED PASSWORD_FILE START END
// START and END are microtime(true) values.
[, $sealedFile, $pwFile, $start, $end] = $argv + [null, null, null, null, null];
$sealed = file_get_contents($sealedFile);
$password = rtrim(file_get_contents($pwFile), "\n");
$data = str_repeat("\x5A", 1024);
$start = (float)$start;
$end = (float)$end;
while (microtime(true) < $start) usleep(200);
$n = 0;
while (microtime(true) < $end) {
    $r = sign($data, $sealed, $password);
    if (!is_array($r)) exit(1);
    $n++;
}
echo $n, "\n";
