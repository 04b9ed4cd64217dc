/*
 * morvane: PHP functions over libmorvane_api.
 *
 * One source unit, two engines:
 *   -DMRV_ENGINE53  the PHP 5.3 engine interface (Zend module API 20090626,
 *                   NTS), declared by the project in
 *                   include/php53/engine53.h; the module then links
 *                   libmorvane_api and libc only, so this file uses no C++
 *                   runtime (no exceptions, RTTI, new or static objects that
 *                   need construction).
 *   otherwise       PHP 7.4 to 8.4 through their own headers (php-config
 *                   --includes) and the argument information generated from
 *                   morvane.stub.php: PHP 8's with types, PHP 7's without
 *                   (PHP 7 would answer a type in it with a TypeError, where
 *                   its argument parser warns as PHP 5.3 does).
 *
 * Every crypto function but verifySign runs one convention, written once in
 * RunRow(): output area(s), an empty array as the return value,
 * argument parsing, one library call, then either the output and its length
 * in the array, or a warning and the integer result code; the areas are
 * wiped before the handler returns. What differs per function is its row in
 * morvane_functions.h and its library call here. Every library call runs in
 * one frame, WithTimeoutHeld(), which keeps PHP 5.3's timeout from landing
 * inside it.
 */
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <unistd.h>

#include "morvane_api.h"
#include "morvane_functions.h"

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
#if PHP_VERSION_ID >= 80000
#include "morvane_arginfo.h"
#else
#include "morvane_legacy_arginfo.h"
#endif
}
#endif

/* Engines whose argument parser answers a wrong argument with a warning and
 * lets the function return (PHP 5.3 and 7); PHP 8 throws instead. */
#if defined(MRV_ENGINE53) || PHP_MAJOR_VERSION < 8
#define MRV_ARGUMENT_WARNINGS 1
#endif

namespace {

/* Zeroes n bytes at p in a way the compiler cannot drop as dead stores (the
 * area is about to go out of scope or be freed). explicit_bzero is newer
 * than the C library of the hosts the PHP 5.3 module runs on. */
void Wipe(void *p, size_t n) {
  memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

/* ---- The engine layer: the few engine calls the convention needs -------- */

#ifdef MRV_ENGINE53
typedef long PhpLong; /* what "l" stores */
typedef int ZppSize;  /* what "s" stores as the length */

#define MRV_HANDLER(name) \
  extern "C" void zif_##name(int ht, zval *return_value, zval **, zval *, int)
#define MRV_ARGC() ht

void EngineArrayInit(zval *z) { _array_init(z, 0); }

/* Keys go to the engine with their terminating zero byte counted. */
void EngineAddLong(zval *z, const char *key, int n) {
  add_assoc_long_ex(z, key, static_cast<unsigned int>(strlen(key) + 1), n);
}

void EngineSetLong(zval *z, int code) {
  z->value.lval = code; /* sign-extended from 32 bits */
  z->type = IS_LONG;
}

/* Release the array made at entry; the engine's own helper destroys only
 * values of the types above IS_BOOL. */
void EngineRelease(zval *z) {
  if (z->type > IS_BOOL) _zval_dtor_func(z);
}

/* A result too large for the fixed areas is returned in request memory that
 * the library writes into: `size` bytes and the zero byte the engine keeps
 * after a string's bytes. */
typedef unsigned char *EngineResult;

EngineResult EngineResultNew(size_t size) {
  return static_cast<unsigned char *>(_emalloc(size + 1));
}

/* What a result of `size` bytes takes from request memory. */
size_t EngineResultSize(size_t size) { return size + 1; }

unsigned char *EngineResultBytes(EngineResult r) { return r; }

/* A result of `len` of its `size` bytes (the bytes after `len` are wiped).
 * The block keeps its size: the module does not rely on how this engine
 * reallocates, and a moving reallocation would leave the bytes behind. */
EngineResult EngineResultShrink(EngineResult r, size_t, size_t len) {
  r[len] = '\0';
  return r;
}

void EngineResultFree(EngineResult r) { _efree(r); }

/* A result of at most `size` bytes, copied from a fixed area into the block
 * `reserved` of `size` bytes (and the zero byte), which the call reserved
 * before the library wrote anything: once the library has written, the
 * engine is asked for no memory until the fixed areas are wiped, since a
 * failing request allocation (memory_limit) ends the call by the engine's
 * bailout, which skips every wipe. The bytes after the result are zeroed. */
constexpr bool kReserveBeforeCall = true;

EngineResult EngineResultCopy(EngineResult reserved, size_t size,
                              const unsigned char *data, int len) {
  const size_t n = static_cast<size_t>(len);
  memcpy(reserved, data, n);
  memset(reserved + n, 0, size + 1 - n);
  return reserved;
}

/* PHP 5.3 enforces max_execution_time with SIGPROF, whose handler raises
 * the timeout's fatal error and so longjmps out of whatever code runs, the
 * library and OpenSSL included: no destructor runs, no lock is released,
 * nothing is wiped. The signal is therefore held from before the library
 * work of a call until its areas are wiped and its C++ objects destroyed;
 * a timeout due in between is delivered when it is let through again, in
 * the module's own frame, with nothing left to release. Blocking and
 * unblocking act on the calling thread (sigprocmask, which is per thread on
 * Linux like pthread_sigmask and is in libc itself on every glibc the
 * module runs on). */
struct TimeoutHold {
  sigset_t saved;
};

void EngineHoldTimeout(TimeoutHold *h) {
  sigset_t prof;
  sigemptyset(&prof);
  sigaddset(&prof, SIGPROF);
  sigprocmask(SIG_BLOCK, &prof, &h->saved);
}

/* The mask as it was: a timeout held meanwhile is delivered here. */
constexpr bool kTimeoutInterrupts = true;

void EngineReleaseTimeout(const TimeoutHold &h) {
  sigprocmask(SIG_SETMASK, &h.saved, nullptr);
}

/* Hands the result over to the array (duplicate 0); wiped and freed
 * should the engine refuse it. */
void EngineAddResult(zval *z, const char *key, EngineResult r, int len) {
  if (add_assoc_stringl_ex(z, key, static_cast<unsigned int>(strlen(key) + 1),
                           reinterpret_cast<char *>(r),
                           static_cast<unsigned int>(len), 0) != SUCCESS) {
    Wipe(r, static_cast<size_t>(len));
    _efree(r);
  }
}

/* The engine interface the module uses offers no view of the memory limit,
 * so an area above this size is refused instead of risking the engine's
 * fatal out-of-memory error (half of PHP's default memory_limit). */
constexpr size_t kLargestArea = 64u << 20;
bool EngineAreaFits(size_t size) { return size <= kLargestArea; }

#else /* PHP 7 and 8 */
typedef zend_long PhpLong;
typedef size_t ZppSize;

#define MRV_HANDLER(name) extern "C" PHP_FUNCTION(name)
#define MRV_ARGC() ZEND_NUM_ARGS()

void EngineArrayInit(zval *z) { array_init(z); }

/* PHP 7 and 8 take keys by their length without the zero byte. */
void EngineAddLong(zval *z, const char *key, int n) {
  add_assoc_long_ex(z, key, strlen(key), n);
}

void EngineSetLong(zval *z, int code) { ZVAL_LONG(z, code); }

void EngineRelease(zval *z) { zval_ptr_dtor(z); }

/* A result too large for the fixed areas is returned in the PHP string that
 * the library writes into. */
typedef zend_string *EngineResult;

EngineResult EngineResultNew(size_t size) { return zend_string_alloc(size, 0); }

/* What a result of `size` bytes takes from request memory. */
size_t EngineResultSize(size_t size) { return _ZSTR_STRUCT_SIZE(size); }

unsigned char *EngineResultBytes(EngineResult r) {
  return reinterpret_cast<unsigned char *>(ZSTR_VAL(r));
}

/* Which of PHP's allocator's classes a block of `size` bytes is in: 0 small,
 * 1 large (a run of pages of a chunk), 2 huge (chunks of its own). */
int BlockClass(size_t size) {
  if (size <= ZEND_MM_MAX_SMALL_SIZE) return 0;
  return size <= ZEND_MM_MAX_LARGE_SIZE ? 1 : 2;
}

/* The string of `size` bytes as a result of its first `len` (the bytes after
 * `len` are wiped). PHP's allocator shrinks a block in place when it stays in
 * its class (a large run gives its tail pages back, a huge block unmaps its
 * tail); into another class it would move the bytes and free the old block
 * unwiped, so that move is made here, with the old block wiped before it is
 * freed. Under another allocator (USE_ZEND_ALLOC=0) the block keeps its
 * size. */
EngineResult EngineResultShrink(EngineResult r, size_t size, size_t len) {
  if (len < size) {
    const size_t old_block = ZEND_MM_ALIGNED_SIZE(_ZSTR_STRUCT_SIZE(size));
    const size_t new_block = ZEND_MM_ALIGNED_SIZE(_ZSTR_STRUCT_SIZE(len));
    if (!is_zend_mm()) {
      ZSTR_LEN(r) = len;
    } else if (BlockClass(new_block) == BlockClass(old_block)) {
      r = zend_string_truncate(r, len, 0);
    } else {
      zend_string *exact = zend_string_init(ZSTR_VAL(r), len, 0);
      Wipe(ZSTR_VAL(r), size);
      efree(r);
      r = exact;
    }
  }
  ZSTR_VAL(r)[len] = '\0';
  return r;
}

void EngineResultFree(EngineResult r) { efree(r); }

/* A result that fits a fixed area is copied from it into a string of its
 * own length. PHP 7 and later end a timeout by a flag the engine checks
 * between opcodes (and their hard timeout ends the process), never inside
 * the module; memory_limit is checked before a large area is allocated
 * (EngineCanAllocate). */
constexpr bool kReserveBeforeCall = false;

EngineResult EngineResultCopy(EngineResult, size_t, const unsigned char *data,
                              int len) {
  return zend_string_init(reinterpret_cast<const char *>(data),
                          static_cast<size_t>(len), 0);
}

constexpr bool kTimeoutInterrupts = false;
struct TimeoutHold {};
void EngineHoldTimeout(TimeoutHold *) {}
void EngineReleaseTimeout(const TimeoutHold &) {}

/* Hands the result over to the array. */
void EngineAddResult(zval *z, const char *key, EngineResult r, int) {
  add_assoc_str_ex(z, key, strlen(key), r);
}

/* Whether the request can still allocate a block of `size` bytes and the
 * small allocations that follow it without passing memory_limit, which PHP
 * would answer with its fatal out-of-memory error. PHP counts what it has
 * mapped (the real usage): a large block in whole pages, small ones in
 * chunks of ZEND_MM_CHUNK_SIZE, of which one more is allowed for. A
 * memory_limit of -1 means no limit. */
bool EngineCanAllocate(size_t size) {
  const zend_long limit = PG(memory_limit);
  if (limit <= 0) return true;
  const size_t page = 4096;
  const size_t pages = size > static_cast<size_t>(-1) - (page - 1)
                           ? static_cast<size_t>(-1)
                           : (size + page - 1) / page * page;
  const size_t used = zend_memory_usage(true);
  const size_t room = used <= static_cast<size_t>(limit)
                          ? static_cast<size_t>(limit) - used
                          : 0;
  return pages <= room && ZEND_MM_CHUNK_SIZE <= room - pages;
}

/* An output the request cannot afford is refused instead. */
bool EngineAreaFits(size_t size) { return EngineCanAllocate(size); }
#endif

void EngineWarning(const char *message) {
  zend_error(E_WARNING, "%s", message);
}

/* ---- Parsed arguments ---------------------------------------------------- */

/* The arguments of one call by position: strings with their PHP lengths, and
 * the integer of an "l" place (which then has no string). */
struct Args {
  const char *str[3];
  size_t len[3];
  PhpLong num;
};

/* Parses with one of the type strings "s", "ss", "sss", "ls", "lss".
 * The parser reads as many pointers as the type string asks for; the rest
 * of the list is never read. */
bool ParseArgs(const char *types, int argc, Args *a) {
  char *s[3] = {nullptr, nullptr, nullptr};
  ZppSize n[3] = {0, 0, 0};
  PhpLong num = 0;
  char *parser_types = const_cast<char *>(types);
  int r;
  if (types[0] == 'l') {
    r = zend_parse_parameters(argc, parser_types, &num, &s[1], &n[1], &s[2],
                              &n[2]);
  } else {
    r = zend_parse_parameters(argc, parser_types, &s[0], &n[0], &s[1], &n[1],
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
int IntLen(const Args &a, int i) { return static_cast<int>(a.len[i]); }

const unsigned char *Bytes(const Args &a, int i) {
  return reinterpret_cast<const unsigned char *>(a.str[i]);
}

/* Key size and count: the PHP integer's low 32 bits. */
int Low32(PhpLong v) {
  return static_cast<int>(static_cast<unsigned int>(v & 0xffffffffL));
}

/* ---- Rows ---------------------------------------------------------------- */

constexpr size_t kArea = 4096;
constexpr unsigned kMaxOutputs = 2;

struct Output {
  unsigned char *area;
  size_t size; /* bytes the area holds */
  int len;
};

/* The functions of morvane_functions.h by their place in the list. */
enum class Fn {
#define MRV_FN_ENUM(name, ...) name,
  MRV_PHP_FUNCTIONS(MRV_FN_ENUM, MRV_FN_ENUM)
#undef MRV_FN_ENUM
};

/* One function of the list. The functions with a handler of their own have
 * no keys, bound or call. */
struct Row {
  const char *name;  /* the PHP function */
  const char *types; /* zend_parse_parameters type string */
  /* for each output its data key, then its length key; key[2] null: one
   * output */
  const char *key[2 * kMaxOutputs];
  const char *message; /* the warning on failure */
  /* Area bytes the output can need, worked out from the input lengths
   * before the call; null when the output fits kArea or cannot be bounded
   * before the call. Above kArea the first area is allocated to this size. */
  size_t (*bound)(const Args &a);
  /* Whether the library may write past the length it reports (the past
   * column of morvane_functions.h). */
  bool past;
  /* The one library call. */
  int (*call)(const Args &a, Output *out);
};

/* Whether string argument i goes to the library with its length (see the
 * types column of morvane_functions.h). */
constexpr bool PassesLength(const char *types, int i) {
  return types[0] == 's' && i < 2 && types[i] == 's';
}

/* Area bytes each output can need, as the library that is called sizes it
 * (its morvane_*_output_size functions). getCertID's text depends on the object
 * names registered in the process, and the lengths of publicEncryptCert and
 * privateEncryptPwd on the modulus of the certificate or the unsealed key
 * (from the lengths alone the bound is 12 bytes per data byte), so no bound
 * comes before those calls: the library writes into the area it is given
 * and, when the output is longer, says how long (see RunRow). */
size_t BoundKeyPair(const Args &) { return morvane_genrsakey_output_size(); }
size_t BoundSign(const Args &a) { return morvane_sign_output_size(a.len[1]); }
size_t BoundChunkedDecrypt(const Args &a) {
  return morvane_chunked_decrypt_output_size(a.len[0]);
}
size_t BoundPublicKey(const Args &a) {
  return morvane_public_key_output_size(a.len[0]);
}
size_t BoundBase64Enc(const Args &a) {
  return morvane_base64enc_output_size(a.len[0]);
}
size_t BoundBase64Dec(const Args &a) {
  return morvane_base64dec_output_size(a.len[0]);
}
size_t BoundDesEncrypt(const Args &a) {
  return morvane_des_encrypt_output_size(a.len[0]);
}
size_t BoundDesDecrypt(const Args &a) {
  return morvane_des_decrypt_output_size(a.len[0]);
}
size_t BoundCount(const Args &a) {
  return morvane_gendeskey_output_size(Low32(a.num));
}

/* ---- The library calls ----------------------------------------------- */

/* The library call of the row of function F. */
template <Fn F>
int Call(const Args &a, Output *o) = delete;

template <>
int Call<Fn::genRSAKeyPwd>(const Args &a, Output *o) {
  /* The library reads the password through the address of the variable that
   * holds its pointer. */
  char *password = const_cast<char *>(a.str[2]);
  return genRSAKeyPwd(Low32(a.num), a.str[1], o[0].area, &o[0].len, o[1].area,
                      &o[1].len, &password);
}

template <>
int Call<Fn::sign>(const Args &a, Output *o) {
  return sign(Bytes(a, 0), IntLen(a, 0), Bytes(a, 1), IntLen(a, 1), a.str[2],
              o[0].area, &o[0].len);
}

template <>
int Call<Fn::base64enc>(const Args &a, Output *o) {
  return base64enc(Bytes(a, 0), IntLen(a, 0), o[0].area, &o[0].len);
}

template <>
int Call<Fn::base64dec>(const Args &a, Output *o) {
  return base64dec(a.str[0], IntLen(a, 0), o[0].area, &o[0].len);
}

template <>
int Call<Fn::getCertID>(const Args &a, Output *o) {
  return morvane_certid(Bytes(a, 0), IntLen(a, 0), o[0].area,
                        static_cast<int>(o[0].size), &o[0].len);
}

template <>
int Call<Fn::getPublicKey>(const Args &a, Output *o) {
  return getPublicKey(Bytes(a, 0), IntLen(a, 0), o[0].area, &o[0].len);
}

/* Told the area's size: the exact length needs the key's modulus, which
 * the library reads once the key is unsealed (see RunRow). */
template <>
int Call<Fn::privateEncryptPwd>(const Args &a, Output *o) {
  return morvane_private_encrypt_pwd(Bytes(a, 0), IntLen(a, 0), Bytes(a, 1),
                                     IntLen(a, 1), a.str[2], o[0].area,
                                     static_cast<int>(o[0].size), &o[0].len);
}

template <>
int Call<Fn::privateDecryptPwd>(const Args &a, Output *o) {
  return privateDecryptPwd(Bytes(a, 0), IntLen(a, 0), Bytes(a, 1), IntLen(a, 1),
                           a.str[2], o[0].area, &o[0].len);
}

/* Told the area's size: the exact length needs the certificate's modulus,
 * which the library reads (see RunRow). */
template <>
int Call<Fn::publicEncryptCert>(const Args &a, Output *o) {
  return morvane_public_encrypt_cert(Bytes(a, 0), IntLen(a, 0), Bytes(a, 1),
                                     IntLen(a, 1), o[0].area,
                                     static_cast<int>(o[0].size), &o[0].len);
}

template <>
int Call<Fn::publicDecryptCert>(const Args &a, Output *o) {
  return publicDecryptCert(Bytes(a, 0), IntLen(a, 0), Bytes(a, 1), IntLen(a, 1),
                           o[0].area, &o[0].len);
}

template <>
int Call<Fn::desEncrypt>(const Args &a, Output *o) {
  return desEncrypt(Bytes(a, 0), IntLen(a, 0), Bytes(a, 1), IntLen(a, 1),
                    o[0].area, &o[0].len);
}

template <>
int Call<Fn::desDecrypt>(const Args &a, Output *o) {
  return desDecrypt(Bytes(a, 0), IntLen(a, 0), Bytes(a, 1), IntLen(a, 1),
                    o[0].area, &o[0].len);
}

template <>
int Call<Fn::genDESKey>(const Args &a, Output *o) {
  return genDESKey(Low32(a.num), a.str[1], o[0].area, &o[0].len);
}

/* ---- The rows, from the list -------------------------------------------- */

constexpr Row kRows[] = {
#define MRV_ROW(name, types, keys, warning, bound, past) \
  {#name, types, {MRV_KEYS(keys)}, warning, bound, past, Call<Fn::name>},
#define MRV_OWN(name, types, warning) \
  {#name, types, {nullptr}, warning, nullptr, false, nullptr},
    MRV_PHP_FUNCTIONS(MRV_ROW, MRV_OWN)
#undef MRV_ROW
#undef MRV_OWN
};

constexpr const Row &RowOf(Fn f) { return kRows[static_cast<int>(f)]; }

/* Every type string of the list is one that ParseArgs reads. */
constexpr bool SameText(const char *x, const char *y) {
  while (*x != '\0' && *x == *y) {
    ++x;
    ++y;
  }
  return *x == *y;
}

constexpr bool ParsableTypes() {
  for (const Row &row : kRows) {
    const char *t = row.types;
    if (!SameText(t, "s") && !SameText(t, "ss") && !SameText(t, "sss") &&
        !SameText(t, "ls") && !SameText(t, "lss")) {
      return false;
    }
  }
  return true;
}
static_assert(ParsableTypes(), "ParseArgs reads s, ss, sss, ls and lss only");

/* A length the library cannot take as an int. */
bool TooLong(size_t len) { return len > static_cast<size_t>(INT_MAX); }

void Fail(zval *return_value, const char *message, int code) {
  EngineWarning(message);
  EngineRelease(return_value);
  EngineSetLong(return_value, code);
}

#if defined(__x86_64__)
/* Whether the processor and the system save the AVX (mask 0x6: the upper
 * halves of ymm0-15) or AVX-512 (mask 0xe6: zmm0-31 whole) state. */
bool SystemSavesState(unsigned mask) {
  unsigned a, b, c, d;
  __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1), "c"(0));
  if ((c & (1u << 27)) == 0 || (c & (1u << 28)) == 0) return false;
  unsigned lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & mask) != mask) return false;
  if (mask == 0x6) return true;
  __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(7), "c"(0));
  return (b & (1u << 16)) != 0; /* AVX512F */
}
#endif

/* Zeroes the registers that the library's work may leave key bytes in and
 * that no call preserves: the vector registers (memcpy and the big-number
 * code move key bytes through them) and r8 to r11. A timeout delivered
 * right after the work has the kernel save every register in the signal's
 * frame on this stack, which the engine's bailout then leaves there; the
 * engine's lazy binding saves the vector registers on the stack at each
 * of its functions' first call. */
__attribute__((noinline)) void ClearScratchRegisters() {
#if defined(__x86_64__)
  static int level = -1; /* 0 SSE, 1 AVX, 2 AVX-512 */
  if (level < 0) {
    level = SystemSavesState(0xe6) ? 2 : SystemSavesState(0x6) ? 1 : 0;
  }
  if (level == 2) {
    __asm__ __volatile__(
        "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, "
        "%%zmm17\n\t"
        "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, "
        "%%zmm19\n\t"
        "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, "
        "%%zmm21\n\t"
        "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, "
        "%%zmm23\n\t"
        "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, "
        "%%zmm25\n\t"
        "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, "
        "%%zmm27\n\t"
        "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, "
        "%%zmm29\n\t"
        "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, "
        "%%zmm31\n\t"
        "vpxord %%zmm0, %%zmm0, %%zmm0\n\tvpxord %%zmm1, %%zmm1, %%zmm1\n\t"
        "vpxord %%zmm2, %%zmm2, %%zmm2\n\tvpxord %%zmm3, %%zmm3, %%zmm3\n\t"
        "vpxord %%zmm4, %%zmm4, %%zmm4\n\tvpxord %%zmm5, %%zmm5, %%zmm5\n\t"
        "vpxord %%zmm6, %%zmm6, %%zmm6\n\tvpxord %%zmm7, %%zmm7, %%zmm7\n\t"
        "vpxord %%zmm8, %%zmm8, %%zmm8\n\tvpxord %%zmm9, %%zmm9, %%zmm9\n\t"
        "vpxord %%zmm10, %%zmm10, %%zmm10\n\tvpxord %%zmm11, %%zmm11, "
        "%%zmm11\n\t"
        "vpxord %%zmm12, %%zmm12, %%zmm12\n\tvpxord %%zmm13, %%zmm13, "
        "%%zmm13\n\t"
        "vpxord %%zmm14, %%zmm14, %%zmm14\n\tvpxord %%zmm15, %%zmm15, "
        "%%zmm15\n\t"
        "vzeroupper" ::
            : "memory");
  } else if (level == 1) {
    __asm__ __volatile__("vzeroall" ::: "memory");
  } else {
    __asm__ __volatile__(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
        "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
        "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
        "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\t"
        "pxor %%xmm11, %%xmm11\n\tpxor %%xmm12, %%xmm12\n\t"
        "pxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
        "pxor %%xmm15, %%xmm15" ::
            : "memory");
  }
  __asm__ __volatile__(
      "xorl %%r8d, %%r8d\n\txorl %%r9d, %%r9d\n\t"
      "xorl %%r10d, %%r10d\n\txorl %%r11d, %%r11d" ::
          : "r8", "r9", "r10", "r11");
#endif
}

/* Runs `work`, the library work of one call, with the engine's timeout held
 * off (see EngineHoldTimeout): the one frame of every library call of the
 * module. `work` makes no engine call that can run script code or fail (no
 * warning, no allocation): those come before or after it. A timeout due
 * meanwhile is delivered when the mask is restored, once the registers that
 * may hold the work's bytes are cleared. */
template <typename Work>
void WithTimeoutHeld(const Work &work) {
  TimeoutHold hold;
  EngineHoldTimeout(&hold);
  work();
  if (kTimeoutInterrupts) ClearScratchRegisters();
  EngineReleaseTimeout(hold);
}

/* Request memory of one call, reserved before the library work: the string
 * of a first output larger than the fixed areas, sized at the output's bound
 * and written by the library directly (no second area, no copy), and, where
 * the engine takes it (kReserveBeforeCall), a string for each output that
 * the fixed areas receive. Plain data: what the work hands over outlives
 * the work's own objects. */
struct Blocks {
  EngineResult large = nullptr;
  size_t large_size = 0;
  EngineResult copy[kMaxOutputs] = {nullptr, nullptr};
  size_t copy_size[kMaxOutputs] = {0, 0};
};

/* The string of `size` bytes, its engine zero byte set at once: a string
 * dropped unreturned then holds nothing of what its memory held before. */
EngineResult NewBlock(size_t size) {
  EngineResult r = EngineResultNew(size);
  if (r != nullptr) EngineResultBytes(r)[size] = 0;
  return r;
}

/* A string that is not returned is wiped whole, also where the call wrote
 * less, and freed. */
void DropBlock(EngineResult *r, size_t size) {
  if (*r == nullptr) return;
  Wipe(EngineResultBytes(*r), size);
  EngineResultFree(*r);
  *r = nullptr;
}

/* What the library work of a call hands over: its result code and, after a
 * success, each output's string and length. */
struct Outcome {
  int code = 0;
  EngineResult result[kMaxOutputs] = {nullptr, nullptr};
  int len[kMaxOutputs] = {0, 0};
};

/* The output areas of one call's library work: the fixed areas and the
 * reserved strings. Outputs are plaintexts, signatures and keys, so
 * whatever the call may have written is wiped when the work ends, whichever
 * way it ends: the bytes of a fixed area up to the output's bound (its
 * `reach`) or, after a success, up to what the library wrote; every string
 * that is not handed over; and what the library wrote into the large string
 * past the reported length before it is shrunk to that length. The areas
 * are not zeroed first: only the bytes the library reports are read. */
struct Areas {
  unsigned char fixed[kMaxOutputs][kArea];
  size_t reach[kMaxOutputs] = {0, 0};
  Blocks *blocks;
  size_t large_written = 0; /* of large_size: what the call may have written */

  explicit Areas(Blocks *b) : blocks(b) {}
  ~Areas() {
    for (unsigned j = 0; j < kMaxOutputs; ++j) {
      Wipe(fixed[j], reach[j]);
      DropBlock(&blocks->copy[j], blocks->copy_size[j]);
    }
    DropBlock(&blocks->large, blocks->large_size);
  }
  Areas(const Areas &) = delete;
  Areas &operator=(const Areas &) = delete;

  /* The large string as the result of its first `len` bytes, handed over. */
  EngineResult TakeLarge(size_t len) {
    if (large_written > len) {
      Wipe(EngineResultBytes(blocks->large) + len, large_written - len);
    }
    EngineResult r = EngineResultShrink(blocks->large, blocks->large_size, len);
    blocks->large = nullptr;
    blocks->large_size = 0;
    return r;
  }
  /* Output j of `len` bytes from its fixed area, handed over. */
  EngineResult TakeCopy(unsigned j, int len) {
    EngineResult r =
        EngineResultCopy(blocks->copy[j], blocks->copy_size[j], fixed[j], len);
    blocks->copy[j] = nullptr;
    return r;
  }
};

/* The first output in a string of its own of `size` bytes, in place of any
 * earlier one; false when the request cannot afford it. */
bool ReserveLarge(Blocks *blocks, size_t size) {
  if (!EngineAreaFits(EngineResultSize(size))) return false;
  DropBlock(&blocks->large, blocks->large_size);
  blocks->large = NewBlock(size);
  if (blocks->large == nullptr) return false;
  blocks->large_size = size;
  return true;
}

/* The library work of a call, once its request memory is reserved: the
 * call, the check of what it reports, and the outputs handed over as
 * strings into `o`, or its result code. */
void Work(const Row &row, const Args &a, unsigned outputs, size_t reach,
          Blocks *blocks, Outcome *o) {
  Areas areas(blocks);
  Output out[kMaxOutputs] = {{areas.fixed[0], kArea, 0},
                             {areas.fixed[1], kArea, 0}};
  for (unsigned j = 0; j < outputs; ++j) areas.reach[j] = reach;
  if (blocks->large != nullptr) {
    out[0] = {EngineResultBytes(blocks->large), blocks->large_size, 0};
    areas.reach[0] = 0;
    areas.large_written = blocks->large_size;
  }

  int code = row.call(a, out);
  /* Render first, size after: a call whose output could not be bounded
   * beforehand wrote nothing and says how long it is; the output then gets a
   * string of exactly that length. Where request memory is reserved before
   * the work, that length was asked for first (see RunRow). */
  if (!kReserveBeforeCall && code == MRV_ERR_AREA_TOO_SMALL &&
      blocks->large == nullptr && out[0].len > 0) {
    if (!ReserveLarge(blocks, static_cast<size_t>(out[0].len))) {
      o->code = MRV_ERR_ARGS;
      return;
    }
    out[0] = {EngineResultBytes(blocks->large), blocks->large_size, 0};
    areas.reach[0] = 0;
    areas.large_written = blocks->large_size;
    code = row.call(a, out);
  }
  if (code == 0) {
    /* A reported length outside the area breaks the library's contract;
     * nothing is read past the area. */
    for (unsigned j = 0; j < outputs; ++j) {
      if (out[j].len < 0 || static_cast<size_t>(out[j].len) > out[j].size ||
          (blocks->copy[j] != nullptr && out[j].area == areas.fixed[j] &&
           static_cast<size_t>(out[j].len) > blocks->copy_size[j])) {
        code = MRV_ERR_ARGS;
      }
    }
  }
  if (code != 0) {
    o->code = code;
    return;
  }
  /* After a success the library has written what it reports, unless its
   * row says it writes past that: the areas are then wiped up to the
   * bound. */
  if (!row.past) {
    for (unsigned j = 0; j < outputs; ++j) {
      if (out[j].area == areas.fixed[j]) {
        areas.reach[j] = static_cast<size_t>(out[j].len);
      }
    }
    if (blocks->large != nullptr) {
      areas.large_written = static_cast<size_t>(out[0].len);
    }
  }
  for (unsigned j = 0; j < outputs; ++j) {
    o->len[j] = out[j].len;
    /* The large string is the result where it is larger than the fixed
     * area, or where the engine takes no string after the work; otherwise
     * the result is copied as from a fixed area, whatever it was written
     * into, and the string goes, wiped. */
    if (j == 0 && blocks->large != nullptr &&
        (static_cast<size_t>(out[0].len) > kArea || kReserveBeforeCall)) {
      o->result[0] = areas.TakeLarge(static_cast<size_t>(out[0].len));
    } else if (out[j].area == areas.fixed[j]) {
      o->result[j] = areas.TakeCopy(j, out[j].len);
    } else if constexpr (!kReserveBeforeCall) {
      o->result[j] = EngineResultCopy(nullptr, 0, out[j].area, out[j].len);
    }
  }
}

/* The length of the output of a row without a bound, asked of the library
 * with an area of no bytes (it renders, writes nothing and says how long);
 * false with the result code in *code when the call fails for another
 * reason. */
bool MeasureOutput(const Row &row, const Args &a, size_t *length, int *code) {
  Output none[kMaxOutputs] = {{nullptr, 0, 0}, {nullptr, 0, 0}};
  int r = 0;
  WithTimeoutHeld([&]() { r = row.call(a, none); });
  if (r == MRV_ERR_AREA_TOO_SMALL && none[0].len > 0) {
    *length = static_cast<size_t>(none[0].len);
    return true;
  }
  if (r == 0) {
    *length = 0;
    return true;
  }
  *code = r;
  return false;
}

/* The crypto-function convention. Argument parsing, request allocations,
 * warnings and the hand-over of the results are engine calls that can run
 * script code (an error handler, __toString) or end the call by the
 * engine's bailout; they come before and after the library work, which
 * runs with the timeout held (WithTimeoutHeld). A bailout before the work
 * leaves only request memory that holds nothing yet; one after it, only the
 * results' own strings, which are request memory as any returned string
 * is. */
void RunRow(const Row &row, int argc, zval *return_value) {
  EngineArrayInit(return_value);

  Args a;
  if (!ParseArgs(row.types, argc, &a)) return;

  for (int i = 0; i < 3; ++i) {
    if (PassesLength(row.types, i) && TooLong(a.len[i])) {
      Fail(return_value, row.message, MRV_ERR_ARGS);
      return;
    }
  }
  /* An output whose length an int cannot report, or whose string the
   * request cannot afford, is refused. */
  size_t bound = row.bound != nullptr ? row.bound(a) : 0;
  if (row.bound == nullptr && kReserveBeforeCall) {
    int code = 0;
    if (!MeasureOutput(row, a, &bound, &code)) {
      Fail(return_value, row.message, code);
      return;
    }
  }
  if (TooLong(bound)) {
    Fail(return_value, row.message, MRV_ERR_ARGS);
    return;
  }
  const unsigned outputs = row.key[2] != nullptr ? 2 : 1;
  /* A fixed area receives at most the output's bound; without one the
   * library is told the area's size. */
  const size_t reach = bound != 0 && bound < kArea ? bound : kArea;

  /* Allocate first: every string the call can hand over, before the
   * library writes anything. */
  Blocks blocks;
  if (bound > kArea && !ReserveLarge(&blocks, bound)) {
    Fail(return_value, row.message, MRV_ERR_ARGS);
    return;
  }
  if (kReserveBeforeCall) {
    for (unsigned j = blocks.large != nullptr ? 1 : 0; j < outputs; ++j) {
      blocks.copy[j] = NewBlock(reach);
      blocks.copy_size[j] = reach;
      if (blocks.copy[j] == nullptr) {
        for (unsigned i = 0; i < kMaxOutputs; ++i) {
          DropBlock(&blocks.copy[i], blocks.copy_size[i]);
        }
        DropBlock(&blocks.large, blocks.large_size);
        Fail(return_value, row.message, MRV_ERR_ARGS);
        return;
      }
    }
  }

  Outcome o;
  WithTimeoutHeld([&]() { Work(row, a, outputs, reach, &blocks, &o); });

  if (o.code != 0) {
    Fail(return_value, row.message, o.code);
    return;
  }
  for (unsigned j = 0; j < outputs; ++j) {
    EngineAddResult(return_value, row.key[2 * j], o.result[j], o.len[j]);
    EngineAddLong(return_value, row.key[2 * j + 1], o.len[j]);
  }
}

}  // namespace

/* ---- Handlers ------------------------------------------------------------ */

#define MRV_ROW_HANDLER(name, ...)                                       \
  MRV_HANDLER(name) {                                                    \
    RunRow(RowOf(Fn::name), static_cast<int>(MRV_ARGC()), return_value); \
  }
#define MRV_NO_HANDLER(...)
MRV_PHP_FUNCTIONS(MRV_ROW_HANDLER, MRV_NO_HANDLER)

/* No array, no area: the result code is the return value, 0 when the
 * signature matches. On an argument error the PHP 5.3 and 7 engines have
 * warned and the result is -1: their NULL would compare equal to 0 in a loose
 * check such as verifySign(...) == 0, which would accept the call as a valid
 * signature. PHP 8 throws instead. */
MRV_HANDLER(verifySign) {
  const Row &row = RowOf(Fn::verifySign);
  Args a;
  if (!ParseArgs(row.types, static_cast<int>(MRV_ARGC()), &a)) {
#ifdef MRV_ARGUMENT_WARNINGS
    EngineSetLong(return_value, MRV_ERR_ARGS);
#endif
    return;
  }
  int code = MRV_ERR_ARGS;
  if (!TooLong(a.len[0]) && !TooLong(a.len[1]) && !TooLong(a.len[2])) {
    WithTimeoutHeld([&]() {
      code = verifySign(Bytes(a, 0), IntLen(a, 0), Bytes(a, 1), IntLen(a, 1),
                        Bytes(a, 2), IntLen(a, 2));
    });
  }
  if (code != 0) EngineWarning(row.message);
  EngineSetLong(return_value, code);
}

#define MRV_CONFIRM_FORMAT                                                \
  "Congratulations! You have successfully modified ext/%.78s/config.m4. " \
  "Module %.78s is now compiled into PHP."

MRV_HANDLER(confirm_morvane_compiled) {
  char *arg = nullptr;
  ZppSize arg_len = 0;
  if (zend_parse_parameters(
          static_cast<int>(MRV_ARGC()),
          const_cast<char *>(RowOf(Fn::confirm_morvane_compiled).types), &arg,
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

#define MRV_FE(name, ...) \
  {#name, zif_##name, nullptr, static_cast<zend_uint>(-1), 0},

const zend_function_entry morvane_functions[] = {
    MRV_PHP_FUNCTIONS(MRV_FE, MRV_FE){nullptr, nullptr, nullptr, 0, 0},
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

#else /* PHP 7 and 8 */

// The project's version, from the build (CMake's project(), or config.m4
// from the header it builds against).
#ifndef MRV_MODULE_VERSION
#error "MRV_MODULE_VERSION is set by the build: CMake or config.m4"
#endif

/* A hint for PHP scripts, for the codes that have one usual cause there
 * (TEXT: the library's text for CODE). */
const char *ErrorHint(int code, const char *text) {
  // OpenSSL's value for a DER decode that failed inside: the same for a
  // PEM text passed where DER is read, a damaged input, and a key unsealed
  // with a wrong password.
  if (strcmp(text, "nested asn1 error") == 0)
    return "not DER (a PEM text?), damaged, or a wrong password?";
  switch (code) {
    case MRV_ERR_UNSEAL:
      return "empty password?";
    case MRV_ERR_PRIVATE_DECRYPT:
      return "encrypted for another key, or altered?";
    case MRV_ERR_BASE64_DECODE:
      return "line breaks or spaces in it?";
    default:
      return nullptr;
  }
}

/* What a result code means, in the library's words (OpenSSL's for its error
 * values), with a hint where one cause is usual; a PHP integer outside int
 * is no code of the library's. */
MRV_HANDLER(morvane_error_string) {
  zend_long code = 0;
  if (zend_parse_parameters(ZEND_NUM_ARGS(), "l", &code) != SUCCESS) return;
  if (code < INT_MIN || code > INT_MAX) RETURN_STRING("unknown");
  const char *text = morvane_error_string(static_cast<int>(code));
  const char *hint = ErrorHint(static_cast<int>(code), text);
  if (hint == nullptr) RETURN_STRING(text);
  RETURN_STR(zend_strpprintf(0, "%s (%s)", text, hint));
}

/* The sealed-key cache of the library: entries (0, the default, leaves it
 * off) and the seconds a key is kept after it was unsealed. System settings:
 * php.ini, -d, or an FPM pool's php_admin_value, which applies in the pool's
 * workers after the module has started; they are read where each process
 * turns the cache on. */
PHP_INI_BEGIN()
PHP_INI_ENTRY("morvane.sealed_key_cache", "0", PHP_INI_SYSTEM, nullptr)
PHP_INI_ENTRY("morvane.sealed_key_cache_ttl", "300", PHP_INI_SYSTEM, nullptr)
PHP_INI_END()

#define MRV_KEY_CACHE_RANGES \
  "morvane.sealed_key_cache 0 to " MRV_STR(MRV_KEY_CACHE_MAX_ENTRIES)     \
  " (0: off), morvane.sealed_key_cache_ttl 1 to " MRV_STR(              \
      MRV_KEY_CACHE_MAX_TTL) " seconds"
#define MRV_STR(x) MRV_STR2(x)
#define MRV_STR2(x) #x

/* The settings as read and checked: the cache's size and lifetime when they
 * are usable, or why not. */
struct KeyCacheSettings {
  int entries; /* 0: off */
  int ttl;
  char refused[200]; /* empty unless refused */
};

/* A setting as a whole decimal number (surrounding blanks allowed). */
bool ParseSetting(const char *text, zend_long *out) {
  while (*text == ' ' || *text == '\t') ++text;
  const char *p = text;
  if (*p == '-' || *p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0' || p - text > 12) return false;
  *out = ZEND_STRTOL(text, nullptr, 10);
  return true;
}

/* A setting's text, as INI_STR gives it (PHP 7 takes the name as a
 * char *). */
const char *IniString(const char *name) {
  return zend_ini_string_ex(const_cast<char *>(name), strlen(name), 0, nullptr);
}

KeyCacheSettings ReadKeyCacheSettings() {
  KeyCacheSettings settings = {0, 0, ""};
  const char *entries_text = IniString("morvane.sealed_key_cache");
  const char *ttl_text = IniString("morvane.sealed_key_cache_ttl");
  if (entries_text == nullptr) entries_text = "";
  if (ttl_text == nullptr) ttl_text = "";
  zend_long entries = 0;
  zend_long ttl = 0;
  const bool empty = entries_text[strspn(entries_text, " \t")] == '\0';
  if (!empty && !ParseSetting(entries_text, &entries)) {
    snprintf(settings.refused, sizeof settings.refused,
             "morvane.sealed_key_cache=%.40s is not a number", entries_text);
    return settings;
  }
  if (entries == 0) return settings;
  if (!ParseSetting(ttl_text, &ttl)) {
    snprintf(settings.refused, sizeof settings.refused,
             "morvane.sealed_key_cache_ttl=%.40s is not a number", ttl_text);
    return settings;
  }
  if (entries < 0 || entries > MRV_KEY_CACHE_MAX_ENTRIES || ttl < 1 ||
      ttl > MRV_KEY_CACHE_MAX_TTL) {
    snprintf(settings.refused, sizeof settings.refused,
             "morvane.sealed_key_cache=" ZEND_LONG_FMT
             " with morvane.sealed_key_cache_ttl=" ZEND_LONG_FMT
             " is out of range",
             entries, ttl);
    return settings;
  }
  settings.entries = static_cast<int>(entries);
  settings.ttl = static_cast<int>(ttl);
  return settings;
}

void WarnRefused(const KeyCacheSettings &settings, int code) {
  php_error_docref(nullptr, E_WARNING,
                   "%s: refused (%d); allowed are " MRV_KEY_CACHE_RANGES
                   "; the sealed-key cache stays off",
                   settings.refused, code);
}

/* The settings checked at start-up, and what the process that turned the
 * cache on did with its own. The cache is turned on at the first request of
 * each process, not at start-up: servers fork their workers after start-up
 * and apply a pool's settings then. Under a thread-safe PHP the requests of
 * a process run on many threads at once; the library's cache is one per
 * process, so the first request of the process configures it with that
 * thread's settings, and every thread's information row shows what the
 * library then holds. */
struct KeyCacheState {
  KeyCacheSettings at_startup;
  KeyCacheSettings in_use;
  pid_t configured_in; /* set once the library holds in_use */
};
KeyCacheState key_cache = {{0, 0, ""}, {0, 0, ""}, 0};

/* Guards key_cache: under a thread-safe PHP, requests start, and show their
 * information rows, on many threads at once. */
pthread_mutex_t key_cache_mutex = PTHREAD_MUTEX_INITIALIZER;

class KeyCacheLock {
 public:
  KeyCacheLock() { pthread_mutex_lock(&key_cache_mutex); }
  ~KeyCacheLock() { pthread_mutex_unlock(&key_cache_mutex); }
  KeyCacheLock(const KeyCacheLock &) = delete;
  KeyCacheLock &operator=(const KeyCacheLock &) = delete;
};

/* A child forked while another thread held the mutex would find it held by
 * a thread it does not have. The child's first request configures its own
 * cache whatever state it inherited, so a fresh mutex is all it needs. */
void KeyCacheMutexInChild() { pthread_mutex_init(&key_cache_mutex, nullptr); }

/* The result codes as MORVANE_* constants; the sealed-key cache's settings,
 * checked here so that a refused one is reported when PHP starts. */
PHP_MINIT_FUNCTION(morvane) {
  (void)type;
#define MRV_CODE_CONSTANT(suffix) \
  REGISTER_LONG_CONSTANT("MORVANE_" #suffix, MRV_##suffix, CONST_PERSISTENT);
  MRV_PHP8_CONSTANTS(MRV_CODE_CONSTANT)
#undef MRV_CODE_CONSTANT
  REGISTER_INI_ENTRIES();
  /* Once per loaded copy of the module (glibc drops the handler when the
   * module is unloaded). */
  static bool child_handler = false;
  if (!child_handler) {
    child_handler = pthread_atfork(nullptr, nullptr, KeyCacheMutexInChild) == 0;
  }
  key_cache.at_startup = ReadKeyCacheSettings();
  if (key_cache.at_startup.refused[0] != '\0') {
    WarnRefused(key_cache.at_startup, MRV_ERR_ARGS);
  }
  return SUCCESS;
}

/* The kept keys are wiped. */
PHP_MSHUTDOWN_FUNCTION(morvane) {
  (void)type;
  {
    KeyCacheLock lock;
    if (key_cache.configured_in != 0) morvane_cache_config(-1, 0, -1);
    key_cache.configured_in = 0;
  }
  UNREGISTER_INI_ENTRIES();
  return SUCCESS;
}

/* The first request of each process turns the cache on with the settings
 * then in force; the requests of other threads wait until it is on.
 * Settings refused at start-up are not reported again. The warnings are
 * raised after the lock is released. */
PHP_RINIT_FUNCTION(morvane) {
  (void)type;
  (void)module_number;
  const pid_t pid = getpid();
  KeyCacheSettings settings;
  bool refused = false;
  int config_code = 0;
  {
    KeyCacheLock lock;
    if (key_cache.configured_in == pid) return SUCCESS;
    settings = ReadKeyCacheSettings();
    if (settings.refused[0] != '\0') {
      refused = strcmp(settings.refused, key_cache.at_startup.refused) != 0;
    } else if (settings.entries != 0) {
      config_code = morvane_cache_config(-1, settings.entries, settings.ttl);
      if (config_code != 0) {
        snprintf(settings.refused, sizeof settings.refused,
                 "morvane.sealed_key_cache=%d: %s", settings.entries,
                 morvane_error_string(config_code));
        settings.entries = 0;
      }
    }
    key_cache.in_use = settings;
    key_cache.configured_in = pid;
  }
  if (refused) WarnRefused(settings, MRV_ERR_ARGS);
  if (config_code != 0) {
    php_error_docref(nullptr, E_WARNING,
                     "%s: refused (%d); the sealed-key cache stays off",
                     settings.refused, config_code);
  }
  return SUCCESS;
}

PHP_RSHUTDOWN_FUNCTION(morvane) {
  (void)type;
  (void)module_number;
  return SUCCESS;
}

PHP_MINFO_FUNCTION(morvane) {
  (void)zend_module;
  char area[64];
  char largest[32];
  snprintf(area, sizeof area, "%zu bytes (two for genRSAKeyPwd)", kArea);
  snprintf(largest, sizeof largest, "%d bytes", INT_MAX);
  php_info_print_table_start();
  php_info_print_table_header(2, "morvane support", "enabled");
  php_info_print_table_row(2, "module version", MRV_MODULE_VERSION);
  php_info_print_table_row(2, "library version", MRV_VERSION);
  php_info_print_table_row(2, "OpenSSL in use", morvane_openssl_version());
  php_info_print_table_row(2, "OpenSSL built against",
                           morvane_openssl_build_version());
  php_info_print_table_row(2, "output area", area);
  php_info_print_table_row(
      2, "larger outputs",
      "written into the returned string, sized to their bound, when "
      "memory_limit allows it");
  php_info_print_table_row(2, "largest output", largest);
  char cache[sizeof key_cache.in_use.refused + 16];
  KeyCacheSettings in_use;
  {
    KeyCacheLock lock;
    in_use = key_cache.in_use;
  }
  if (in_use.refused[0] != '\0') {
    snprintf(cache, sizeof cache, "refused: %s", in_use.refused);
  } else if (in_use.entries != 0) {
    snprintf(cache, sizeof cache, "on, %d entries, TTL %d s", in_use.entries,
             in_use.ttl);
  } else {
    snprintf(cache, sizeof cache, "off");
  }
  php_info_print_table_row(2, "sealed-key cache", cache);
  /* The process's known-answer self-test, as it stands: not run by this
   * page. */
  char selftest[512];
  morvane_selftest_report(selftest, sizeof selftest);
  php_info_print_table_row(2, "self-test", selftest);
  php_info_print_table_end();
  DISPLAY_INI_ENTRIES();
}

#define MRV_FE(name, ...) ZEND_FE(name, arginfo_##name)

const zend_function_entry morvane_functions[] = {
    MRV_PHP_FUNCTIONS(MRV_FE, MRV_FE) MRV_PHP8_FUNCTIONS(MRV_FE) ZEND_FE_END};

/* clang-format off */
zend_module_entry morvane_module_entry = {
    STANDARD_MODULE_HEADER,
    "morvane",
    morvane_functions,
    PHP_MINIT(morvane),
    PHP_MSHUTDOWN(morvane),
    PHP_RINIT(morvane),
    PHP_RSHUTDOWN(morvane),
    PHP_MINFO(morvane),
    MRV_MODULE_VERSION,
    STANDARD_MODULE_PROPERTIES,
};
/* clang-format on */

ZEND_GET_MODULE(morvane)

#endif
