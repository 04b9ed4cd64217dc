// A module that misuses the engine interface on purpose, one way per
// function, so the tests can see that the stand-in engine notices. It
// carries the record the engine accepts.
#include <string.h>

#include "php53/engine53.h"

#define PROBE(name) \
  extern "C" void zif_##name(int ht, zval *return_value, zval **, zval *, int)

// Leaves a request block behind.
PROBE(leak) {
  (void)ht;
  _emalloc(32);
  return_value->type = IS_NULL;
}

// Passes a key length without the terminating zero.
PROBE(short_key) {
  (void)ht;
  _array_init(return_value, 0);
  add_assoc_long_ex(return_value, "len", 3, 1);
}

// Frees a block twice.
PROBE(double_free) {
  (void)ht;
  void *p = _emalloc(8);
  _efree(p);
  _efree(p);
  return_value->type = IS_NULL;
}

// Writes one byte past a block.
PROBE(overrun) {
  (void)ht;
  char *p = static_cast<char *>(_emalloc(8));
  memset(p, 'x', 9);
  _efree(p);
  return_value->type = IS_NULL;
}

// Returns a string that is not request memory.
PROBE(static_string) {
  (void)ht;
  static char text[] = "static";
  return_value->value.str.val = text;
  return_value->value.str.len = 6;
  return_value->type = IS_STRING;
}

// Writes into its string argument.
PROBE(scribble) {
  char *s = nullptr;
  int len = 0;
  if (zend_parse_parameters(ht, const_cast<char *>("s"), &s, &len) != 0) {
    return;
  }
  if (len > 0) s[0] = '!';
  return_value->type = IS_NULL;
}

// Well behaved: the string form and the long form of its two arguments.
PROBE(echo) {
  char *s = nullptr;
  int len = 0;
  long l = 0;
  if (zend_parse_parameters(ht, const_cast<char *>("sl"), &s, &len, &l) != 0) {
    return;
  }
  _array_init(return_value, 0);
  add_assoc_stringl_ex(return_value, "s", 2, s, static_cast<unsigned>(len), 1);
  add_assoc_long_ex(return_value, "l", 2, l);
}

#define PROBE_FE(name) (zend_function_entry{#name, zif_##name, nullptr, 0, 0})

static const zend_function_entry probe_functions[] = {
    PROBE_FE(leak),          PROBE_FE(short_key),
    PROBE_FE(double_free),   PROBE_FE(overrun),
    PROBE_FE(static_string), PROBE_FE(scribble),
    PROBE_FE(echo),          {nullptr, nullptr, nullptr, 0, 0},
};

static int probe_hook(int, int) { return SUCCESS; }

static zend_module_entry probe_module_entry = {
    sizeof(zend_module_entry),
    ZEND_MODULE_API_NO,
    0,
    0,
    nullptr,
    nullptr,
    "morvane",
    probe_functions,
    probe_hook,
    probe_hook,
    probe_hook,
    probe_hook,
    nullptr,
    "0.1",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    0,
    0,
    nullptr,
    0,
    const_cast<char *>(ZEND_MODULE_BUILD_ID),
};

extern "C" __attribute__((visibility("default"))) zend_module_entry *get_module(
    void) {
  return &probe_module_entry;
}
