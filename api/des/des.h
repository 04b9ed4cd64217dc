// Internal to libmorvane_api: desEncrypt (encrypt true) and desDecrypt
// without the self-test's gate, for the self-test's own known answers.
// Results, outputs and queued errors are those of the exported calls;
// `store` says whether rv gets the steps' values.
#ifndef MORVANE_DES_DES_H
#define MORVANE_DES_DES_H

#include "frame/frame.h"

namespace mrv {

int TripleDes(bool encrypt, RvStore store, const unsigned char *data, int len,
              const unsigned char *key, int keylen, unsigned char *out,
              int *outlen);

}  // namespace mrv

#endif  // MORVANE_DES_DES_H
