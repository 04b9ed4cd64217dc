/*
 * The bundled libcrypto never reads an OpenSSL configuration: not the
 * host's openssl.cnf, not OPENSSL_CONF. OpenSSL 3.0 built with
 * no-autoload-config still loads it from its object-name lookups
 * (OBJ_obj2nid of an unregistered object, OBJ_sn2nid, OBJ_txt2obj, ...),
 * which a certificate's subject reaches. Marking the configuration as done
 * before any other call makes every such load a no-op for this copy of
 * libcrypto; it is hidden, so nothing outside can ask it to load one.
 */
#include <openssl/crypto.h>

__attribute__((constructor)) static void MrvPortableNoConfig(void) {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, NULL);
}
