// Subjects given as /TYPE=value/TYPE=value..., for requests and
// certificates.
#include <openssl/err.h>
#include <openssl/objects.h>

#include <string>

#include "internal.h"

namespace keytool {

// Parses /TYPE=value/TYPE=value...; a backslash makes the next character
// literal, so "\/" puts a slash into a value.
mrv::UniquePtr<X509_NAME> ParseSubject(const std::string &text) {
  const std::string example = " (as in /C=AA/O=Org/CN=Name)";
  if (text.empty() || text[0] != '/')
    Fail(kUsage, "the subject must begin with '/'" + example);
  mrv::UniquePtr<X509_NAME> name(X509_NAME_new());
  if (!name) FailCrypto("cannot build the subject");
  size_t i = 1;
  int entry = 0;
  // The <= lets a lone "/" (size 1, i = 1) enter the loop and be reported as an empty entry; with
  // < it would return a name without entries.
  while (i <= text.size()) {
    ++entry;
    std::string where = "subject entry " + std::to_string(entry);
    std::string type;
    // Stopping at '/' as well keeps "/C=AA/O/CN=x" from reading "O/CN" as a type; entry 2 is
    // reported as having no '='.
    while (i < text.size() && text[i] != '=' && text[i] != '/')
      type += text[i++];
    if (i >= text.size() || text[i] != '=') {
      if (type.empty()) Fail(kUsage, where + " is empty" + example);
      Fail(kUsage, where + " (\"" + type + "\") has no '='" + example);
    }
    if (type.empty()) Fail(kUsage, where + " has no attribute type" + example);
    ++i;  // '='
    std::string value;
    // Only an unescaped '/' ends the value, so '=' may appear in it. "Slash\/Org" becomes
    // "Slash/Org".
    while (i < text.size() && text[i] != '/') {
      if (text[i] == '\\') {
        if (i + 1 >= text.size())
          Fail(kUsage, "the subject ends in a lone backslash");
        ++i;
      }
      value += text[i++];
    }
    if (value.empty()) Fail(kUsage, "empty value for " + type + " in " + where);
    int nid = OBJ_txt2nid(type.c_str());
    if (nid == NID_undef)
      Fail(kUsage, "unknown attribute type \"" + type + "\" in " + where);
    // The -1 appends and the 0 starts a new RDN, so entries keep the order typed, one attribute
    // each. OpenSSL checks the value too: C=ABC fails, as a country has two letters.
    if (X509_NAME_add_entry_by_NID(
            name.get(), nid, MBSTRING_UTF8,
            reinterpret_cast<const unsigned char *>(value.data()),
            static_cast<int>(value.size()), -1, 0) != 1) {
      // The reason must be read before the error queue is cleared.
      std::string reason = OpensslReason();
      ERR_clear_error();
      Fail(kUsage, "bad value \"" + value + "\" for " + type + reason);
    }
    if (i == text.size()) break;
    ++i;  // '/'
    // A trailing '/' is caught here, before the loop would report it as an empty entry.
    if (i == text.size()) Fail(kUsage, "the subject ends in '/'" + example);
  }
  return name;
}

}  // namespace keytool
