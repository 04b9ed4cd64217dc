// Internal to libmorvane_api: the subject text of a certificate, as
// getCertID renders it.
#ifndef MORVANE_X509_SUBJECT_H
#define MORVANE_X509_SUBJECT_H

#include <openssl/x509.h>

#include <string>

namespace mrv {

// The subject as one line: "/", short name (or the OID's dotted text), "="
// and the value, for every entry in order. Only non-printable bytes are
// escaped; "/", "=" and "\" inside a value stay as they are.
std::string RenderName(const X509_NAME *name);

// Collects the values of a rendered subject line (with one "/" appended),
// each followed by CR LF: at "=" a value starts, at "/" it ends.
std::string CollectValues(const std::string &line);

}  // namespace mrv

#endif  // MORVANE_X509_SUBJECT_H
