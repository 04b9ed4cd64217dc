/* This is a generated file, edit the .stub.php file instead.
 * Stub hash: 1d61d2356406f4e57ac18204bb2d13b8048c8dd9 */

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_confirm_morvane_compiled, 0, 1, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, arg, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_genRSAKeyPwd, 0, 3, MAY_BE_ARRAY|MAY_BE_LONG)
	ZEND_ARG_TYPE_INFO(0, bits, IS_LONG, 0)
	ZEND_ARG_TYPE_INFO(0, unused, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, password, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_sign, 0, 3, MAY_BE_ARRAY|MAY_BE_LONG)
	ZEND_ARG_TYPE_INFO(0, data, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, key, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, password, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_INFO_EX(arginfo_verifySign, 0, 3, IS_LONG, 0)
	ZEND_ARG_TYPE_INFO(0, data, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, cert, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, signature, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_base64enc, 0, 1, MAY_BE_ARRAY|MAY_BE_LONG)
	ZEND_ARG_TYPE_INFO(0, data, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_base64dec, 0, 1, MAY_BE_ARRAY|MAY_BE_LONG)
	ZEND_ARG_TYPE_INFO(0, text, IS_STRING, 0)
ZEND_END_ARG_INFO()

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_getCertID, 0, 1, MAY_BE_ARRAY|MAY_BE_LONG)
	ZEND_ARG_TYPE_INFO(0, cert, IS_STRING, 0)
ZEND_END_ARG_INFO()

#define arginfo_getPublicKey arginfo_getCertID

#define arginfo_privateEncryptPwd arginfo_sign

#define arginfo_privateDecryptPwd arginfo_sign

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_publicEncryptCert, 0, 2, MAY_BE_ARRAY|MAY_BE_LONG)
	ZEND_ARG_TYPE_INFO(0, data, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, cert, IS_STRING, 0)
ZEND_END_ARG_INFO()

#define arginfo_publicDecryptCert arginfo_publicEncryptCert

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_desEncrypt, 0, 2, MAY_BE_ARRAY|MAY_BE_LONG)
	ZEND_ARG_TYPE_INFO(0, data, IS_STRING, 0)
	ZEND_ARG_TYPE_INFO(0, key, IS_STRING, 0)
ZEND_END_ARG_INFO()

#define arginfo_desDecrypt arginfo_desEncrypt

ZEND_BEGIN_ARG_WITH_RETURN_TYPE_MASK_EX(arginfo_genDESKey, 0, 2, MAY_BE_ARRAY|MAY_BE_LONG)
	ZEND_ARG_TYPE_INFO(0, count, IS_LONG, 0)
	ZEND_ARG_TYPE_INFO(0, seed, IS_STRING, 0)
ZEND_END_ARG_INFO()


ZEND_FUNCTION(confirm_morvane_compiled);
/* Each of these lines declares the handler, zif_ plus the name, whose address the table below
   takes, so it has to come before the table. For this one the type list starts with an integer, so
   the password is passed as a C string and ends at its first zero byte: "pw\0tail" seals both keys
   under "pw". */
ZEND_FUNCTION(genRSAKeyPwd);
ZEND_FUNCTION(sign);
/* The result is an integer alone, 0 when the signature matches, so a caller must compare with ===
   0; a loose check would also take NULL for success. */
ZEND_FUNCTION(verifySign);
ZEND_FUNCTION(base64enc);
ZEND_FUNCTION(base64dec);
ZEND_FUNCTION(getCertID);
ZEND_FUNCTION(getPublicKey);
/* Input is cut into chunks, each giving one block of the key's size: with a 1024-bit key, 300
   bytes go as 117, 117 and 66 and come back as 3 * 128 = 384 bytes. */
ZEND_FUNCTION(privateEncryptPwd);
ZEND_FUNCTION(privateDecryptPwd);
ZEND_FUNCTION(publicEncryptCert);
ZEND_FUNCTION(publicDecryptCert);
ZEND_FUNCTION(desEncrypt);
ZEND_FUNCTION(desDecrypt);
ZEND_FUNCTION(genDESKey);


/* ZEND_FE ties the PHP name, its handler and its argument information together. Several rows reach
   another function's information through a #define, so changing the parameters of sign also
   changes what privateEncryptPwd and privateDecryptPwd report. The engine walks the rows until the
   empty one from ZEND_FE_END, which must stay last. */
static const zend_function_entry ext_functions[] = {
	ZEND_FE(confirm_morvane_compiled, arginfo_confirm_morvane_compiled)
	ZEND_FE(genRSAKeyPwd, arginfo_genRSAKeyPwd)
	ZEND_FE(sign, arginfo_sign)
	ZEND_FE(verifySign, arginfo_verifySign)
	ZEND_FE(base64enc, arginfo_base64enc)
	ZEND_FE(base64dec, arginfo_base64dec)
	ZEND_FE(getCertID, arginfo_getCertID)
	ZEND_FE(getPublicKey, arginfo_getPublicKey)
	ZEND_FE(privateEncryptPwd, arginfo_privateEncryptPwd)
	ZEND_FE(privateDecryptPwd, arginfo_privateDecryptPwd)
	ZEND_FE(publicEncryptCert, arginfo_publicEncryptCert)
	ZEND_FE(publicDecryptCert, arginfo_publicDecryptCert)
	ZEND_FE(desEncrypt, arginfo_desEncrypt)
	ZEND_FE(desDecrypt, arginfo_desDecrypt)
	ZEND_FE(genDESKey, arginfo_genDESKey)
	ZEND_FE_END
};
