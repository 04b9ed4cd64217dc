/*
 * morvane: PHP functions over libmorvane_api.
 *
 * One source unit, two engines:
 *   -DMRV_ENGINE53  the PHP 5.3 engine interface (Zend module API 20090626,
 *                   NTS), declared by the project in php53/engine53.h; the
 *                   module then links libmorvane_api and libc only, so this
 *                   file uses no C++ runtime (no exceptions, RTTI, new or
 *                   static objects that need construction).
 *   otherwise       PHP 8 through its own headers (php-config --includes) and
 *                   the argument information generated from morvane.stub.php.
 *
 * Every crypto function but verifySign runs one convention, written once in
 * run_row(): zeroed output area(s), an empty array as the return value,
 * argument parsing, one library call, then either the output and its length
 * in the array, or a warning and the integer result code. What differs per
 * function is a row of kRows.
 */
#include <limits.h>
#include <stddef.h>
#include <string.h>

#include "morvane_api.h"
#include "sizes/output_sizes.h"

#ifdef MRV_ENGINE53
#include "php53/engine53.h"
#else
#ifdef HAVE_CONFIG_H
#include "config.h"
#endif
#include "php.h"
/* after php.h */
#include "ext/standard/info.h"
extern "C" {
#include "morvane_arginfo.h"
}
#endif

namespace {

/* ---- The engine layer: the few engine calls the convention needs -------- */

#ifdef MRV_ENGINE53
typedef long mrv_long;    /* what "l" stores */
typedef int mrv_zpp_size; /* what "s" stores as the length */

#define MRV_HANDLER(name) \
  extern "C" void zif_##name(int ht, zval *return_value, zval **, zval *, int)
#define MRV_ARGC() ht

void engine_array_init(zval *z) { _array_init(z, 0); }

/* Keys go to the engine with their terminating zero byte counted. */
void engine_add_bytes(zval *z, const char *key, const unsigned char *data,
                      int len) {
  add_assoc_stringl_ex(
      z, key, static_cast<unsigned int>(strlen(key) + 1),
      reinterpret_cast<char *>(const_cast<unsigned char *>(data)),
      static_cast<unsigned int>(len), 1);
}

void engine_add_long(zval *z, const char *key, int n) {
  add_assoc_long_ex(z, key, static_cast<unsigned int>(strlen(key) + 1), n);
}

void engine_set_long(zval *z, int code) {
  z->value.lval = code; /* sign-extended from 32 bits */
  z->type = IS_LONG;
}

/* Release the array made at entry; the engine's own helper destroys only
 * values of the types above IS_BOOL. */
void engine_release(zval *z) {
  if (z->type > IS_BOOL) _zval_dtor_func(z);
}

unsigned char *engine_alloc_zeroed(size_t size) {
  unsigned char *p = static_cast<unsigned char *>(_emalloc(size));
  memset(p, 0, size);
  return p;
}

void engine_free(unsigned char *p) { _efree(p); }

/* The engine interface the module uses offers no view of the memory limit,
 * so an area above this size is refused instead of risking the engine's
 * fatal out-of-memory error (half of PHP's default memory_limit). */
constexpr size_t kLargestArea = 64u << 20;
bool engine_area_fits(size_t size) { return size <= kLargestArea; }

#else /* PHP 8 */
typedef zend_long mrv_long;
typedef size_t mrv_zpp_size;

#define MRV_HANDLER(name) PHP_FUNCTION(name)
#define MRV_ARGC() ZEND_NUM_ARGS()

void engine_array_init(zval *z) { array_init(z); }

/* PHP 8 takes keys by their length without the zero byte. */
void engine_add_bytes(zval *z, const char *key, const unsigned char *data,
                      int len) {
  add_assoc_stringl_ex(z, key, strlen(key),
                       reinterpret_cast<const char *>(data),
                       static_cast<size_t>(len));
}

void engine_add_long(zval *z, const char *key, int n) {
  add_assoc_long_ex(z, key, strlen(key), n);
}

void engine_set_long(zval *z, int code) { ZVAL_LONG(z, code); }

void engine_release(zval *z) { zval_ptr_dtor(z); }

unsigned char *engine_alloc_zeroed(size_t size) {
  return static_cast<unsigned char *>(ecalloc(1, size));
}

void engine_free(unsigned char *p) { efree(p); }

/* An area that would take the request past memory_limit is refused instead
 * of ending the script with PHP's out-of-memory error; memory_limit -1
 * means no limit. */
bool engine_area_fits(size_t size) {
  const zend_long limit = PG(memory_limit);
  if (limit <= 0) return true;
  const size_t used = zend_memory_usage(false);
  return used <= static_cast<size_t>(limit) &&
         size <= static_cast<size_t>(limit) - used;
}
#endif

void engine_warning(const char *message) {
  zend_error(E_WARNING, "%s", message);
}

/* ---- Parsed arguments ---------------------------------------------------- */

/* The arguments of one call by position: strings with their PHP lengths, and
 * the integer of an "l" place (which then has no string). */
struct Args {
  const char *str[3];
  size_t len[3];
  mrv_long num;
};

/* Parses with one of the type strings "s", "ss", "sss", "ls", "lss".
 * The parser reads as many pointers as the type string asks for; the rest
 * of the list is never read. */
bool parse_args(const char *spec, int argc, Args *a) {
  char *s[3] = {nullptr, nullptr, nullptr};
  mrv_zpp_size n[3] = {0, 0, 0};
  mrv_long num = 0;
  char *type_spec = const_cast<char *>(spec);
  int r;
  if (spec[0] == 'l') {
    r = zend_parse_parameters(argc, type_spec, &num, &s[1], &n[1], &s[2],
                              &n[2]);
  } else {
    r = zend_parse_parameters(argc, type_spec, &s[0], &n[0], &s[1], &n[1],
                              &s[2], &n[2]);
  }
  if (r != SUCCESS) return false;
  for (int i = 0; i < 3; ++i) {
    a->str[i] = s[i];
    a->len[i] = static_cast<size_t>(n[i]);
  }
  a->num = num;
  return true;
}

/* The library takes lengths as int; the caller has checked them. */
int ilen(const Args &a, int i) { return static_cast<int>(a.len[i]); }

const unsigned char *bytes(const Args &a, int i) {
  return reinterpret_cast<const unsigned char *>(a.str[i]);
}

/* Key size and count: the PHP integer's low 32 bits. */
int low32(mrv_long v) {
  return static_cast<int>(static_cast<unsigned int>(v & 0xffffffffL));
}

/* ---- Rows ---------------------------------------------------------------- */

constexpr size_t kArea = 4096;
constexpr unsigned kMaxOutputs = 2;

struct Output {
  unsigned char *area;
  int len;
};

struct Row {
  const char *name;  /* the PHP function */
  const char *spec;  /* zend_parse_parameters type string */
  unsigned with_len; /* bit i: string argument i passes with its length */
  const char *key[kMaxOutputs];     /* data keys; key[1] null: one output */
  const char *len_key[kMaxOutputs]; /* length keys */
  const char *message;              /* the warning on failure */
  /* Area bytes the output can need, worked out from the input lengths
   * before the call; null when the library's own limits keep every output
   * within kArea. Above kArea the first area is allocated to this size. */
  size_t (*bound)(const Args &a);
  /* The one library call. */
  int (*call)(const Args &a, Output *out);
};

/* Area bytes each output can need, as the library sizes it
 * (sizes/output_sizes.h). getCertID's text depends on the object names
 * registered in the process, so the library renders it and reports its
 * length; when it cannot, getCertID fails the same way and writes nothing. */
size_t bound_keypair(const Args &) { return mrv::GenRsaKeyOutputSize(); }
size_t bound_sign(const Args &a) { return mrv::SignOutputSize(a.len[1]); }
size_t bound_chunked(const Args &a) {
  return mrv::ChunkedEncryptOutputSize(a.len[0], a.len[1]);
}
size_t bound_chunked_decrypt(const Args &a) {
  return mrv::ChunkedDecryptOutputSize(a.len[0]);
}
size_t bound_public_key(const Args &a) {
  return mrv::GetPublicKeyOutputSize(a.len[0]);
}
size_t bound_base64enc(const Args &a) {
  return mrv::Base64EncodeOutputSize(a.len[0]);
}
size_t bound_base64dec(const Args &a) {
  return mrv::Base64DecodeOutputSize(a.len[0]);
}
size_t bound_des_encrypt(const Args &a) {
  return mrv::DesEncryptOutputSize(a.len[0]);
}
size_t bound_des_decrypt(const Args &a) {
  return mrv::DesDecryptOutputSize(a.len[0]);
}
size_t bound_count(const Args &a) {
  return mrv::GenDesKeyOutputSize(low32(a.num));
}
size_t bound_certid(const Args &a) {
  int len = 0;
  return morvane_certid_length(bytes(a, 0), ilen(a, 0), &len) == 0
             ? static_cast<size_t>(len)
             : 0;
}

constexpr Row kRows[] = {
    {"genRSAKeyPwd",
     "lss",
     0,
     {"public", "private"},
     {"publen", "prilen"},
     "generate RSA key error!",
     bound_keypair,
     [](const Args &a, Output *o) {
       /* The library reads the password through the address of the
        * variable that holds its pointer. */
       char *password = const_cast<char *>(a.str[2]);
       return genRSAKeyPwd(low32(a.num), a.str[1], o[0].area, &o[0].len,
                           o[1].area, &o[1].len, &password);
     }},
    {"sign",
     "sss",
     0x3,
     {"signature", nullptr},
     {"len", nullptr},
     "RSA sign error!",
     bound_sign,
     [](const Args &a, Output *o) {
       return sign(bytes(a, 0), ilen(a, 0), bytes(a, 1), ilen(a, 1), a.str[2],
                   o[0].area, &o[0].len);
     }},
    {"base64enc",
     "s",
     0x1,
     {"encode", nullptr},
     {"len", nullptr},
     "base64 encode error!",
     bound_base64enc,
     [](const Args &a, Output *o) {
       return base64enc(bytes(a, 0), ilen(a, 0), o[0].area, &o[0].len);
     }},
    {"base64dec",
     "s",
     0x1,
     {"decode", nullptr},
     {"len", nullptr},
     "base64 decode error!",
     bound_base64dec,
     [](const Args &a, Output *o) {
       return base64dec(a.str[0], ilen(a, 0), o[0].area, &o[0].len);
     }},
    {"getCertID",
     "s",
     0x1,
     {"certid", nullptr},
     {"len", nullptr},
     "getCertID error!",
     bound_certid,
     [](const Args &a, Output *o) {
       return getCertID(bytes(a, 0), ilen(a, 0), o[0].area, &o[0].len);
     }},
    {"getPublicKey",
     "s",
     0x1,
     {"key", nullptr},
     {"len", nullptr},
     "getPublicKey error!",
     bound_public_key,
     [](const Args &a, Output *o) {
       return getPublicKey(bytes(a, 0), ilen(a, 0), o[0].area, &o[0].len);
     }},
    {"privateEncryptPwd",
     "sss",
     0x3,
     {"encryption", nullptr},
     {"len", nullptr},
     "RSA private key encrypt error!",
     bound_chunked,
     [](const Args &a, Output *o) {
       return privateEncryptPwd(bytes(a, 0), ilen(a, 0), bytes(a, 1),
                                ilen(a, 1), a.str[2], o[0].area, &o[0].len);
     }},
    {"privateDecryptPwd",
     "sss",
     0x3,
     {"decryption", nullptr},
     {"len", nullptr},
     "RSA private key decrypt error!",
     bound_chunked_decrypt,
     [](const Args &a, Output *o) {
       return privateDecryptPwd(bytes(a, 0), ilen(a, 0), bytes(a, 1),
                                ilen(a, 1), a.str[2], o[0].area, &o[0].len);
     }},
    {"publicEncryptCert",
     "ss",
     0x3,
     {"encryption", nullptr},
     {"len", nullptr},
     "RSA public key encrypt error!",
     bound_chunked,
     [](const Args &a, Output *o) {
       return publicEncryptCert(bytes(a, 0), ilen(a, 0), bytes(a, 1),
                                ilen(a, 1), o[0].area, &o[0].len);
     }},
    {"publicDecryptCert",
     "ss",
     0x3,
     {"decryption", nullptr},
     {"len", nullptr},
     "RSA public key Decrypt error!",
     bound_chunked_decrypt,
     [](const Args &a, Output *o) {
       return publicDecryptCert(bytes(a, 0), ilen(a, 0), bytes(a, 1),
                                ilen(a, 1), o[0].area, &o[0].len);
     }},
    {"desEncrypt",
     "ss",
     0x3,
     {"encryption", nullptr},
     {"len", nullptr},
     "DES encrypt error!",
     bound_des_encrypt,
     [](const Args &a, Output *o) {
       return desEncrypt(bytes(a, 0), ilen(a, 0), bytes(a, 1), ilen(a, 1),
                         o[0].area, &o[0].len);
     }},
    {"desDecrypt",
     "ss",
     0x3,
     {"decryption", nullptr},
     {"len", nullptr},
     "DES decrypt error!",
     bound_des_decrypt,
     [](const Args &a, Output *o) {
       return desDecrypt(bytes(a, 0), ilen(a, 0), bytes(a, 1), ilen(a, 1),
                         o[0].area, &o[0].len);
     }},
    {"genDESKey",
     "ls",
     0,
     {"key", nullptr},
     {"len", nullptr},
     "generate DES key error!",
     bound_count,
     [](const Args &a, Output *o) {
       return genDESKey(low32(a.num), a.str[1], o[0].area, &o[0].len);
     }},
};

constexpr bool same_text(const char *x, const char *y) {
  while (*x != '\0' && *x == *y) {
    ++x;
    ++y;
  }
  return *x == *y;
}

constexpr int row_index(const char *name) {
  for (unsigned i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
    if (same_text(kRows[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

/* A length the library cannot take as an int. */
bool too_long(size_t len) { return len > static_cast<size_t>(INT_MAX); }

void fail(zval *return_value, const char *message, int code) {
  engine_warning(message);
  engine_release(return_value);
  engine_set_long(return_value, code);
}

/* The crypto-function convention. */
void run_row(const Row &row, int argc, zval *return_value) {
  unsigned char area[kMaxOutputs][kArea];
  memset(area, 0, sizeof area);
  engine_array_init(return_value);

  Args a;
  if (!parse_args(row.spec, argc, &a)) return;

  for (int i = 0; i < 3; ++i) {
    if ((row.with_len & (1u << i)) != 0 && too_long(a.len[i])) {
      fail(return_value, row.message, MRV_ERR_ARGS);
      return;
    }
  }
  /* An output whose length an int cannot report, or whose area the request
   * cannot afford, is refused. */
  size_t need = row.bound != nullptr ? row.bound(a) : 0;
  if (too_long(need) || (need > kArea && !engine_area_fits(need))) {
    fail(return_value, row.message, MRV_ERR_ARGS);
    return;
  }

  Output out[kMaxOutputs] = {{area[0], 0}, {area[1], 0}};
  size_t size[kMaxOutputs] = {kArea, kArea};
  unsigned char *heap = nullptr;
  if (need > kArea) {
    heap = engine_alloc_zeroed(need);
    out[0].area = heap;
    size[0] = need;
  }

  int code = row.call(a, out);
  unsigned outputs = row.key[1] != nullptr ? 2 : 1;
  if (code == 0) {
    /* A reported length outside the area breaks the library's contract;
     * nothing is read past the area. */
    for (unsigned j = 0; j < outputs; ++j) {
      if (out[j].len < 0 || static_cast<size_t>(out[j].len) > size[j]) {
        code = MRV_ERR_ARGS;
      }
    }
  }
  if (code != 0) {
    fail(return_value, row.message, code);
  } else {
    for (unsigned j = 0; j < outputs; ++j) {
      engine_add_bytes(return_value, row.key[j], out[j].area, out[j].len);
      engine_add_long(return_value, row.len_key[j], out[j].len);
    }
  }
  if (heap != nullptr) engine_free(heap);
}

}  // namespace

/* ---- Handlers ------------------------------------------------------------ */

#define MRV_ROW_HANDLER(name)                                          \
  MRV_HANDLER(name) {                                                  \
    constexpr int index = row_index(#name);                            \
    static_assert(index >= 0, "every row handler has its row");        \
    run_row(kRows[index], static_cast<int>(MRV_ARGC()), return_value); \
  }

MRV_ROW_HANDLER(genRSAKeyPwd)
MRV_ROW_HANDLER(sign)
MRV_ROW_HANDLER(base64enc)
MRV_ROW_HANDLER(base64dec)
MRV_ROW_HANDLER(getCertID)
MRV_ROW_HANDLER(getPublicKey)
MRV_ROW_HANDLER(privateEncryptPwd)
MRV_ROW_HANDLER(privateDecryptPwd)
MRV_ROW_HANDLER(publicEncryptCert)
MRV_ROW_HANDLER(publicDecryptCert)
MRV_ROW_HANDLER(desEncrypt)
MRV_ROW_HANDLER(desDecrypt)
MRV_ROW_HANDLER(genDESKey)

/* No array, no area: the result code is the return value, 0 when the
 * signature matches. An argument error leaves the engine's NULL. */
MRV_HANDLER(verifySign) {
  Args a;
  if (!parse_args("sss", static_cast<int>(MRV_ARGC()), &a)) return;
  int code;
  if (too_long(a.len[0]) || too_long(a.len[1]) || too_long(a.len[2])) {
    code = MRV_ERR_ARGS;
  } else {
    code = verifySign(bytes(a, 0), ilen(a, 0), bytes(a, 1), ilen(a, 1),
                      bytes(a, 2), ilen(a, 2));
  }
  if (code != 0) engine_warning("RSA verify error!");
  engine_set_long(return_value, code);
}

#define MRV_CONFIRM_FORMAT                                                \
  "Congratulations! You have successfully modified ext/%.78s/config.m4. " \
  "Module %.78s is now compiled into PHP."

MRV_HANDLER(confirm_morvane_compiled) {
  char *arg = nullptr;
  mrv_zpp_size arg_len = 0;
  if (zend_parse_parameters(static_cast<int>(MRV_ARGC()),
                            const_cast<char *>("s"), &arg,
                            &arg_len) != SUCCESS) {
    return;
  }
  char *text = nullptr;
#ifdef MRV_ENGINE53
  /* The formatted buffer becomes the returned string. */
  int len = spprintf(&text, 0, MRV_CONFIRM_FORMAT, "morvane", arg);
  return_value->value.str.val = text;
  return_value->value.str.len = len;
  return_value->type = IS_STRING;
#else
  size_t len = spprintf(&text, 0, MRV_CONFIRM_FORMAT, "morvane", arg);
  RETVAL_STRINGL(text, len);
  efree(text);
#endif
}

/* ---- Module hooks and record ------------------------------------------- */

#ifdef MRV_ENGINE53

extern "C" {

int zm_startup_morvane(int, int) { return SUCCESS; }
int zm_shutdown_morvane(int, int) { return SUCCESS; }
int zm_activate_morvane(int, int) { return SUCCESS; }
int zm_deactivate_morvane(int, int) { return SUCCESS; }

void zm_info_morvane(zend_module_entry *) {
  php_info_print_table_start();
  php_info_print_table_header(2, "morvane support", "enabled");
  php_info_print_table_end();
}

#define MRV_FE(name) \
  { #name, zif_##name, nullptr, static_cast < zend_uint>(-1), 0 }

const zend_function_entry morvane_functions[] = {
    MRV_FE(confirm_morvane_compiled),
    MRV_FE(genRSAKeyPwd),
    MRV_FE(sign),
    MRV_FE(verifySign),
    MRV_FE(base64enc),
    MRV_FE(base64dec),
    MRV_FE(getCertID),
    MRV_FE(getPublicKey),
    MRV_FE(privateEncryptPwd),
    MRV_FE(privateDecryptPwd),
    MRV_FE(publicEncryptCert),
    MRV_FE(publicDecryptCert),
    MRV_FE(desEncrypt),
    MRV_FE(desDecrypt),
    MRV_FE(genDESKey),
    {nullptr, nullptr, nullptr, 0, 0},
};

zend_module_entry morvane_module_entry = {
    sizeof(zend_module_entry), /* 168 */
    ZEND_MODULE_API_NO,
    0, /* debug */
    0, /* zts */
    nullptr,
    nullptr,
    "morvane",
    morvane_functions,
    zm_startup_morvane,
    zm_shutdown_morvane,
    zm_activate_morvane,
    zm_deactivate_morvane,
    zm_info_morvane,
    "0.1",
    0, /* no module globals */
    nullptr,
    nullptr,
    nullptr,
    nullptr, /* no post-deactivate hook */
    0,
    0,
    nullptr,
    0,
    const_cast<char *>(ZEND_MODULE_BUILD_ID),
};

__attribute__((visibility("default"))) zend_module_entry *get_module(void) {
  return &morvane_module_entry;
}

}  // extern "C"

#else /* PHP 8 */

PHP_MINIT_FUNCTION(morvane) {
  (void)type;
  (void)module_number;
  return SUCCESS;
}

PHP_MSHUTDOWN_FUNCTION(morvane) {
  (void)type;
  (void)module_number;
  return SUCCESS;
}

PHP_RINIT_FUNCTION(morvane) {
  (void)type;
  (void)module_number;
  return SUCCESS;
}

PHP_RSHUTDOWN_FUNCTION(morvane) {
  (void)type;
  (void)module_number;
  return SUCCESS;
}

PHP_MINFO_FUNCTION(morvane) {
  (void)zend_module;
  php_info_print_table_start();
  php_info_print_table_header(2, "morvane support", "enabled");
  php_info_print_table_end();
}

zend_module_entry morvane_module_entry = {
    STANDARD_MODULE_HEADER,
    "morvane",
    ext_functions,
    PHP_MINIT(morvane),
    PHP_MSHUTDOWN(morvane),
    PHP_RINIT(morvane),
    PHP_RSHUTDOWN(morvane),
    PHP_MINFO(morvane),
    "0.1",
    STANDARD_MODULE_PROPERTIES,
};

ZEND_GET_MODULE(morvane)

#endif
