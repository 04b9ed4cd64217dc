/*
 * The parts of the PHP 5.3 engine interface (Zend module API 20090626,
 * non-thread-safe, non-debug, LP64) that the morvane module uses: value and
 * record layouts, the handler signature and the engine calls. Written for
 * this project from the published layout; the static_asserts pin every size
 * and offset the engine relies on. The module (ext/morvane, -DMRV_ENGINE53)
 * builds against them, and the stand-in engine (engine53/) implements them;
 * neither depends on the other.
 */
#ifndef MORVANE_PHP53_ENGINE53_H
#define MORVANE_PHP53_ENGINE53_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int zend_uint;
typedef unsigned char zend_uchar;
typedef unsigned char zend_bool;

/* SUCCESS is zero, so compare results with these constants: a bare truth test on a result is taken
   on FAILURE. */
#define SUCCESS 0
#define FAILURE (-1)

#define E_ERROR 1
#define E_WARNING 2
#define E_NOTICE 8

#define IS_NULL 0
#define IS_LONG 1
#define IS_DOUBLE 2
#define IS_BOOL 3
#define IS_ARRAY 4
#define IS_OBJECT 5
#define IS_STRING 6
#define IS_RESOURCE 7

/* The number appears again as text in the build id, so the two must change together; NTS there
   stands for the non-thread-safe build. */
#define ZEND_MODULE_API_NO 20090626
#define ZEND_MODULE_BUILD_ID "API20090626,NTS"

typedef struct _hashtable HashTable; /* opaque: only the engine touches it */

typedef struct _zend_object_value {
  unsigned int handle;
  const void *handlers;
} zend_object_value;

/* The union carries no tag: the type field of the enclosing zval tells which member is valid. Its
   largest members are 12 bytes of data padded to 16, which puts the zval's refcount at offset 16. */
typedef union _zvalue_value {
  long lval;
  double dval;
  struct {
    char *val;
    /* Counts bytes without the terminating NUL; the text may hold NULs of its own, so strlen can
       come out shorter. */
    int len;
  } str;
  HashTable *ht;
  zend_object_value obj;
} zvalue_value;

/* 16 bytes of value, 4 of count and two single bytes make 22, padded to 24 for 8-byte alignment. */
typedef struct _zval_struct {
  zvalue_value value;
  zend_uint refcount__gc;
  zend_uchar type;
  zend_uchar is_ref__gc;
} zval;

typedef struct _zend_module_entry zend_module_entry;

/* A handler returns void and hands its result back by filling return_value. A thread-safe engine
   would add a parameter here, so this list fits only the NTS build. */
#define INTERNAL_FUNCTION_PARAMETERS                                   \
  int ht, zval *return_value, zval **return_value_ptr, zval *this_ptr, \
      int return_value_used

typedef void (*zif_handler)(INTERNAL_FUNCTION_PARAMETERS);

/* The engine walks an array of these until it meets an entry whose fname is null, so a table needs
   that closing entry. */
typedef struct _zend_function_entry {
  const char *fname;
  zif_handler handler;
  const void *arg_info;
  zend_uint num_args;
  zend_uint flags;
} zend_function_entry;

/* The engine compares the leading fields and build_id with its own before accepting a module.
   Field order and types fix the offsets asserted below, so a member can't be moved, added or
   resized. */
struct _zend_module_entry {
  unsigned short size;
  unsigned int zend_api;
  unsigned char zend_debug;
  unsigned char zts;
  const void *ini_entry;
  const void *deps;
  const char *name;
  const zend_function_entry *functions;
  int (*module_startup_func)(int type, int module_number);
  int (*module_shutdown_func)(int type, int module_number);
  int (*request_startup_func)(int type, int module_number);
  int (*request_shutdown_func)(int type, int module_number);
  void (*info_func)(zend_module_entry *zend_module);
  const char *version;
  size_t globals_size;
  void *globals_ptr;
  void (*globals_ctor)(void *global);
  void (*globals_dtor)(void *global);
  int (*post_deactivate_func)(void);
  /* From here to module_number the engine keeps its own bookkeeping; a module's initializer leaves
     these fields zero. */
  int module_started;
  unsigned char type;
  void *handle;
  int module_number;
  char *build_id;
};

/* Engine calls; the engine executable exports them. */
int zend_parse_parameters(int num_args, char *types, ...);
/* Overwrites arg without releasing what it held; size is only a hint for the table's initial
   capacity. */
int _array_init(zval *arg, unsigned int size);
/* key_len includes the terminating NUL, unlike string value lengths: the key "abc" is passed with
   4. */
int add_assoc_long_ex(zval *arg, const char *key, unsigned int key_len, long n);
/* length excludes the NUL. With duplicate nonzero the engine copies str; with zero it takes
   ownership, so str must then come from _emalloc and not be freed by the caller. */
int add_assoc_stringl_ex(zval *arg, const char *key, unsigned int key_len,
                         char *str, unsigned int length, int duplicate);
/* With E_ERROR the engine ends the request by a long jump and doesn't return here, so C++
   destructors in the frames between don't run. */
void zend_error(int type, const char *format, ...);
/* Allocates *pbuf with the engine's allocator, so release it with _efree; a max_len of 0 means no
   limit. */
int spprintf(char **pbuf, size_t max_len, const char *format, ...);
void _efree(void *ptr);
void *_emalloc(size_t size);
/* Releases what the zval holds, not the zval's own memory. */
void _zval_dtor_func(zval *zvalue);
void php_info_print_table_start(void);
/* num_cols must equal the number of strings that follow, since the callee has no other way to
   count them. */
void php_info_print_table_header(int num_cols, ...);
void php_info_print_table_end(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define MRV53_ASSERT(cond, what) static_assert(cond, what)
#else
#define MRV53_ASSERT(cond, what) _Static_assert(cond, what)
#endif

/* Stops the build where long is 4 bytes, as on 64-bit Windows; the offsets below assume 8. */
MRV53_ASSERT(sizeof(long) == 8 && sizeof(void *) == 8, "LP64 only");
MRV53_ASSERT(sizeof(zval) == 24, "zval is 24 bytes");
MRV53_ASSERT(offsetof(zval, refcount__gc) == 16, "zval refcount");
MRV53_ASSERT(offsetof(zval, type) == 20, "zval type");
MRV53_ASSERT(offsetof(zval, is_ref__gc) == 21, "zval is_ref");
MRV53_ASSERT(sizeof(zend_function_entry) == 32, "function entry");
MRV53_ASSERT(offsetof(zend_function_entry, num_args) == 24, "num_args");
MRV53_ASSERT(offsetof(zend_function_entry, flags) == 28, "flags");
MRV53_ASSERT(sizeof(zend_module_entry) == 168, "module entry");
MRV53_ASSERT(offsetof(zend_module_entry, zend_api) == 4, "zend_api");
MRV53_ASSERT(offsetof(zend_module_entry, zend_debug) == 8, "zend_debug");
MRV53_ASSERT(offsetof(zend_module_entry, zts) == 9, "zts");
MRV53_ASSERT(offsetof(zend_module_entry, ini_entry) == 16, "ini_entry");
MRV53_ASSERT(offsetof(zend_module_entry, name) == 32, "name");
MRV53_ASSERT(offsetof(zend_module_entry, functions) == 40, "functions");
MRV53_ASSERT(offsetof(zend_module_entry, module_startup_func) == 48, "startup");
MRV53_ASSERT(offsetof(zend_module_entry, info_func) == 80, "info_func");
MRV53_ASSERT(offsetof(zend_module_entry, version) == 88, "version");
MRV53_ASSERT(offsetof(zend_module_entry, globals_size) == 96, "globals_size");
MRV53_ASSERT(offsetof(zend_module_entry, post_deactivate_func) == 128,
             "post_deactivate_func");
MRV53_ASSERT(offsetof(zend_module_entry, module_started) == 136, "started");
MRV53_ASSERT(offsetof(zend_module_entry, type) == 140, "type");
MRV53_ASSERT(offsetof(zend_module_entry, handle) == 144, "handle");
MRV53_ASSERT(offsetof(zend_module_entry, module_number) == 152, "number");
MRV53_ASSERT(offsetof(zend_module_entry, build_id) == 160, "build_id");

#endif /* MORVANE_PHP53_ENGINE53_H */
