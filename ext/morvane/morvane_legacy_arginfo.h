/* This is a generated file, edit the .stub.php file instead.
 * Stub hash: 8c06355b952a81c759d6eac85e7627168a8d3cdd */

ZEND_BEGIN_ARG_INFO_EX(arginfo_confirm_morvane_compiled, 0, 0, 1)
	ZEND_ARG_INFO(0, arg)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_genRSAKeyPwd, 0, 0, 3)
	ZEND_ARG_INFO(0, bits)
	ZEND_ARG_INFO(0, unused)
	ZEND_ARG_INFO(0, password)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_sign, 0, 0, 3)
	ZEND_ARG_INFO(0, data)
	ZEND_ARG_INFO(0, key)
	ZEND_ARG_INFO(0, password)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_verifySign, 0, 0, 3)
	ZEND_ARG_INFO(0, data)
	ZEND_ARG_INFO(0, cert)
	ZEND_ARG_INFO(0, signature)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_base64enc, 0, 0, 1)
	ZEND_ARG_INFO(0, data)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_base64dec, 0, 0, 1)
	ZEND_ARG_INFO(0, text)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_getCertID, 0, 0, 1)
	ZEND_ARG_INFO(0, cert)
ZEND_END_ARG_INFO()

#define arginfo_getPublicKey arginfo_getCertID

#define arginfo_privateEncryptPwd arginfo_sign

#define arginfo_privateDecryptPwd arginfo_sign

ZEND_BEGIN_ARG_INFO_EX(arginfo_publicEncryptCert, 0, 0, 2)
	ZEND_ARG_INFO(0, data)
	ZEND_ARG_INFO(0, cert)
ZEND_END_ARG_INFO()

#define arginfo_publicDecryptCert arginfo_publicEncryptCert

ZEND_BEGIN_ARG_INFO_EX(arginfo_desEncrypt, 0, 0, 2)
	ZEND_ARG_INFO(0, data)
	ZEND_ARG_INFO(0, key)
ZEND_END_ARG_INFO()

#define arginfo_desDecrypt arginfo_desEncrypt

ZEND_BEGIN_ARG_INFO_EX(arginfo_genDESKey, 0, 0, 2)
	ZEND_ARG_INFO(0, count)
	ZEND_ARG_INFO(0, seed)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_INFO_EX(arginfo_morvane_error_string, 0, 0, 1)
	ZEND_ARG_INFO(0, code)
ZEND_END_ARG_INFO()
