// The subject text of a certificate.
//
// The text depends on the process as well as on the certificate: a short
// name comes from OpenSSL's object table, to which OBJ_create (an
// oid_section of the configuration, a [new_oids] section) adds names of any
// length and content, "/" and "=" included. No length of the certificate
// therefore bounds the text; getCertID's output is sized by rendering it
// (morvane_certid).
#include "x509/subject.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <cstddef>

namespace mrv {
namespace {

// Appends one entry's value: printable ASCII as it is, every other byte as
// \xHH. A GeneralString of 4-byte groups whose first three bytes are all
// zero is written with its low bytes only.
void AppendValue(std::string &text, const ASN1_STRING *value) {
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned char *q = ASN1_STRING_get0_data(value);
  const int num = ASN1_STRING_length(value);
  bool keep[4] = {true, true, true, true};
  if (ASN1_STRING_type(value) == V_ASN1_GENERALSTRING && num % 4 == 0) {
    bool high = false;
    for (int j = 0; j < num; ++j) {
      if (q[j] != 0 && (j & 3) != 3) high = true;
    }
    if (!high) keep[0] = keep[1] = keep[2] = false;
  }
  for (int j = 0; j < num; ++j) {
    if (!keep[j & 3]) continue;
    const unsigned char c = q[j];
    if (c < 0x20 || c > 0x7E) {
      text += '\\';
      text += 'x';
      text += kHex[c >> 4];
      text += kHex[c & 0x0F];
    } else {
      text += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string RenderName(const X509_NAME *name) {
  std::string text;
  const int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
    const ASN1_OBJECT *object = X509_NAME_ENTRY_get_object(entry);
    text += '/';
    const int nid = OBJ_obj2nid(object);
    const char *sn = nid == NID_undef ? nullptr : OBJ_nid2sn(nid);
    if (sn != nullptr) {
      text += sn;
    } else {
      const int need = OBJ_obj2txt(nullptr, 0, object, 1);
      if (need > 0) {
        std::string oid(static_cast<size_t>(need) + 1, '\0');
        OBJ_obj2txt(&oid[0], need + 1, object, 1);
        oid.resize(static_cast<size_t>(need));
        text += oid;
      }
    }
    text += '=';
    AppendValue(text, X509_NAME_ENTRY_get_data(entry));
  }
  return text;
}

std::string CollectValues(const std::string &line) {
  std::string collected;
  size_t start = 1;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '=') {
      start = i + 1;
    } else if (line[i] == '/') {
      if (i > start) collected.append(line, start, i - start);
      collected += "\r\n";
    }
  }
  return collected;
}

}  // namespace mrv
