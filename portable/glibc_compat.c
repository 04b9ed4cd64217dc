/*
 * Functions the bundled C++ runtime calls that glibc gained after the
 * portable baseline (2.12). Linked hidden into each portable artifact, so
 * the artifact never asks the host's glibc for them.
 */
#include <errno.h>
#include <stdlib.h>

/* glibc 2.16: C11 aligned allocation, used by aligned operator new. */
__attribute__((visibility("hidden"))) void *aligned_alloc(size_t alignment,
                                                          size_t size) {
  void *p = NULL;
  if (alignment < sizeof(void *)) alignment = sizeof(void *);
  int err = posix_memalign(&p, alignment, size);
  if (err != 0) {
    errno = err;
    return NULL;
  }
  return p;
}

/* glibc 2.15: the FD_SET/FD_ISSET bound check of _FORTIFY_SOURCE. */
extern void __chk_fail(void) __attribute__((noreturn));
__attribute__((visibility("hidden"))) long int __fdelt_chk(long int d) {
  if (d < 0 || d >= 1024 /* FD_SETSIZE */) __chk_fail();
  return d / (8 * (long int)sizeof(long int));
}
