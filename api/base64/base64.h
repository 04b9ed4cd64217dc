// Internal to libmorvane_api: base64enc and base64dec without the self-test's
// gate, for the self-test's own known answers. Results, outputs and queued
// errors are those of the exported calls; `store` says whether rv gets the
// steps' values.
#ifndef MORVANE_BASE64_BASE64_H
#define MORVANE_BASE64_BASE64_H

#include "frame/frame.h"

namespace mrv {

int Base64Encode(RvStore store, const unsigned char *data, int len,
                 unsigned char *out, int *outlen);
int Base64Decode(RvStore store, const char *text, int len, unsigned char *out,
                 int *outlen);

}  // namespace mrv

#endif  // MORVANE_BASE64_BASE64_H
