<?php

function confirm_morvane_compiled(string $arg): string {}

function genRSAKeyPwd(int $bits, string $unused, string $password): array|int {}

function sign(string $data, string $key, string $password): array|int {}

function verifySign(string $data, string $cert, string $signature): int {}

function base64enc(string $data): array|int {}

function base64dec(string $text): array|int {}

function getCertID(string $cert): array|int {}

function getPublicKey(string $cert): array|int {}

function privateEncryptPwd(string $data, string $key, string $password): array|int {}

function privateDecryptPwd(string $data, string $key, string $password): array|int {}

function publicEncryptCert(string $data, string $cert): array|int {}

function publicDecryptCert(string $data, string $cert): array|int {}

function desEncrypt(string $data, string $key): array|int {}

function desDecrypt(string $data, string $key): array|int {}

function genDESKey(int $count, string $seed): array|int {}
