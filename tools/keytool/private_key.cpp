// Input keys for seal: an RSA private key in PEM or DER, PKCS#1 or PKCS#8,
// plain or encrypted, decoded by OpenSSL and checked before it is sealed.
#include <openssl/decoder.h>
#include <openssl/err.h>

#include <cstring>
#include <string>

#include "internal.h"

namespace keytool {
namespace {

// Passphrase for an encrypted input key, asked for only when the decoder
// needs it. Failures are kept here: no exception may pass through OpenSSL.
struct PassphraseRequest {
  PasswordSource src;
  std::string key_path;
  // Kept after the first request, so a decoder that asks again gets the same passphrase without a
  // second prompt.
  std::unique_ptr<Secret> pass;
  // Set on entry to the callback, even if no passphrase is then found; it lets LoadPrivateKey tell
  // a wrong passphrase from a file that holds no key.
  bool asked = false;
  bool unavailable = false;
  // An exception caught in the callback, held until the decoder has returned and LoadPrivateKey
  // can throw it.
  std::unique_ptr<Failure> failure;
};

// Returns 1 with the passphrase in buf and its length in *len, or 0 to make the decoder give up;
// the reason for a 0 is left in the request.
int PassphraseCallback(char *buf, size_t size, size_t *len,
                       const OSSL_PARAM * /*params*/, void *arg) {
  auto *req = static_cast<PassphraseRequest *>(arg);
  req->asked = true;
  try {
    if (!req->pass) {
      std::string origin;
      req->pass = TryObtain(req->src, "Passphrase for " + req->key_path + ": ",
                            "", origin);
      if (!req->pass) {
        req->unavailable = true;
        return 0;
      }
    }
  } catch (const Failure &f) {
    req->failure = std::make_unique<Failure>(f);
    return 0;
  } catch (...) {
    req->failure = std::make_unique<Failure>(Failure{kCrypto, "out of memory"});
    return 0;
  }
  // A passphrase that does not fit the decoder's buffer is refused, not cut short. No zero byte is
  // added, as the length goes back through len.
  if (req->pass->Size() > size) return 0;
  std::memcpy(buf, req->pass->Data(), req->pass->Size());
  *len = req->pass->Size();
  return 1;
}

}  // namespace

mrv::UniquePtr<EVP_PKEY> LoadPrivateKey(const std::string &path,
                                        const PasswordSource &in_src) {
  auto data = ReadFile(path);
  PassphraseRequest req;
  req.src = in_src;
  req.key_path = path;
  EVP_PKEY *raw = nullptr;
  // The null input type, structure and key type leave all three open, so PEM and DER both decode,
  // and a key that is not RSA gets as far as the type check below, which can name it.
  mrv::UniquePtr<OSSL_DECODER_CTX> dctx(OSSL_DECODER_CTX_new_for_pkey(
      &raw, nullptr, nullptr, nullptr, EVP_PKEY_KEYPAIR, nullptr, nullptr));
  if (!dctx) FailCrypto("cannot set up the key decoder");
  OSSL_DECODER_CTX_set_passphrase_cb(dctx.get(), PassphraseCallback, &req);
  const unsigned char *p = data->Data();
  size_t left = data->Size();
  int ok = OSSL_DECODER_from_data(dctx.get(), &p, &left);
  // Takes ownership before the checks that throw, so the key is freed on those paths too.
  mrv::UniquePtr<EVP_PKEY> pkey(raw);
  // Comes first because asked is set as well by then: an unreadable password file would otherwise
  // be reported as a wrong passphrase.
  if (req.failure) throw *req.failure;
  if (!ok || !pkey) {
    ERR_clear_error();
    // Tested before asked, since both are set when there was no source to ask.
    if (req.unavailable)
      Fail(kUsage, path +
                       " is encrypted: give --in-password-file FILE or "
                       "--in-password-env NAME (standard input is no "
                       "terminal)");
    if (req.asked) Fail(kWrongPassword, "wrong passphrase for " + path);
    // Only the wording depends on the kind found here; each path from here on ends with kNotRsa.
    const FileDescription d = DescribeFile(*data);
    if (d.kind == FileKind::kPublicKey)
      Fail(kNotRsa, path +
                        " holds a public key only; an RSA private key is "
                        "needed");
    if (d.kind == FileKind::kCertificate || d.kind == FileKind::kRequest)
      Fail(kNotRsa, path + " is " + KindName(d) +
                        ", which holds a public key only; an RSA private "
                        "key is needed");
    if (data->Size() == 0) Fail(kNotRsa, path + " is empty");
    Fail(kNotRsa, path +
                      " holds no private key in PEM or DER form (already "
                      "sealed? see `" +
                      kProg + " inspect` and `" + kProg + " reseal`)");
  }
  // Decoding can leave errors queued even when it succeeds, and FailCrypto below would quote a
  // stale one as its reason.
  ERR_clear_error();
  int id = EVP_PKEY_get_base_id(pkey.get());
  // RSA-PSS keys have an id of their own, so without this case they would fall to the next one and
  // be called "not an RSA key".
  if (id == EVP_PKEY_RSA_PSS)
    Fail(kNotRsa, path +
                      " holds an RSA-PSS restricted key, not a plain RSA "
                      "key");
  if (id != EVP_PKEY_RSA) {
    const char *type = EVP_PKEY_get0_type_name(pkey.get());
    Fail(kNotRsa, path + " holds a key of type " +
                      std::string(type ? type : "unknown") +
                      ", not an RSA key");
  }
  const RSA *rsa = EVP_PKEY_get0_RSA(pkey.get());
  // Stays null when the key has no private exponent, so a public key that got this far is refused
  // here.
  const BIGNUM *d = nullptr;
  if (rsa) RSA_get0_key(rsa, nullptr, nullptr, &d);
  if (!rsa || !d) Fail(kNotRsa, path + " holds no RSA private key");
  // Both limits are included: 512 and 4096 pass, while 8192 ends with kKeySize.
  int bits = EVP_PKEY_get_bits(pkey.get());
  if (bits < kMinBits || bits > kMaxBits)
    Fail(kKeySize, path + " holds a " + std::to_string(bits) +
                       "-bit key; sealed keys have " +
                       std::to_string(kMinBits) + " to " +
                       std::to_string(kMaxBits) + " bits");
  // Decoding shows only that the numbers parse; this check tests that they form a working key
  // pair, so that a damaged key is not sealed.
  mrv::UniquePtr<EVP_PKEY_CTX> cctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  if (!cctx || EVP_PKEY_check(cctx.get()) != 1)
    FailCrypto(path + " holds an inconsistent RSA key");
  ERR_clear_error();
  return pkey;
}

}  // namespace keytool
