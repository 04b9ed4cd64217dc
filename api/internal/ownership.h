// Internal to libmorvane_api: ownership of OpenSSL objects and of secret
// bytes. Every OpenSSL object an operation creates lives in a UniquePtr, so
// each path frees it exactly once; no *_free call appears anywhere else.
//
// The one internal interface that code outside api/ may use: it is
// header-only (no symbol of the library), so the key tool (tools/) and the
// test support (testing/) include it too, as "internal/ownership.h". Nothing
// else under api/ is for them. It is not installed and makes no promise
// outside this repository.
#ifndef MORVANE_INTERNAL_OWNERSHIP_H
#define MORVANE_INTERNAL_OWNERSHIP_H

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace mrv {

template <typename T>
struct Deleter;

#define MRV_DEFINE_DELETER(type, free_fn)          \
  template <>                                      \
  struct Deleter<type> {                           \
    void operator()(type *p) const { free_fn(p); } \
  }

MRV_DEFINE_DELETER(BIO, BIO_free);
MRV_DEFINE_DELETER(RSA, RSA_free);
MRV_DEFINE_DELETER(X509, X509_free);
MRV_DEFINE_DELETER(EVP_PKEY, EVP_PKEY_free);
MRV_DEFINE_DELETER(EVP_MD_CTX, EVP_MD_CTX_free);
MRV_DEFINE_DELETER(EVP_CIPHER_CTX, EVP_CIPHER_CTX_free);
MRV_DEFINE_DELETER(EVP_MAC, EVP_MAC_free);
MRV_DEFINE_DELETER(EVP_MAC_CTX, EVP_MAC_CTX_free);
MRV_DEFINE_DELETER(BIGNUM, BN_free);
MRV_DEFINE_DELETER(char, OPENSSL_free);  // texts OpenSSL allocated
MRV_DEFINE_DELETER(BN_CTX, BN_CTX_free);
MRV_DEFINE_DELETER(EVP_PKEY_CTX, EVP_PKEY_CTX_free);
MRV_DEFINE_DELETER(X509_NAME, X509_NAME_free);
MRV_DEFINE_DELETER(X509_REQ, X509_REQ_free);
MRV_DEFINE_DELETER(X509_EXTENSION, X509_EXTENSION_free);
MRV_DEFINE_DELETER(ASN1_INTEGER, ASN1_INTEGER_free);
MRV_DEFINE_DELETER(OSSL_DECODER_CTX, OSSL_DECODER_CTX_free);

#undef MRV_DEFINE_DELETER

template <typename T>
using UniquePtr = std::unique_ptr<T, Deleter<T>>;

// Zeroes n bytes with memset's wide stores (a few dozen instructions a KiB,
// where OPENSSL_cleanse's loop takes about one for every two bytes), kept by
// the barrier: the compiler may not drop them as stores to memory that is
// about to go.
inline void WipeBytes(void *p, size_t n) {
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// Asks SecureBuffer for an area that is not zero-filled, for a call that
// reads only bytes it wrote into it.
struct NoZeroFill {};

// A zero-filled heap area for keys and unsealed bytes, wiped when it goes.
// Allocation never throws: check ok().
class SecureBuffer {
 public:
  explicit SecureBuffer(size_t size)
      : data_(Allocate(size, true)), size_(data_ ? size : 0) {}
  SecureBuffer(size_t size, NoZeroFill)
      : data_(Allocate(size, false)), size_(data_ ? size : 0) {}
  ~SecureBuffer() { Wipe(); }
  SecureBuffer(const SecureBuffer &) = delete;
  SecureBuffer &operator=(const SecureBuffer &) = delete;

  bool ok() const { return data_ != nullptr; }
  unsigned char *data() { return data_.get(); }
  const unsigned char *data() const { return data_.get(); }
  size_t size() const { return size_; }
  void Wipe() {
    if (data_) WipeBytes(data_.get(), size_ == 0 ? 1 : size_);
  }

 private:
  // At least one byte, so that an empty buffer has an address too.
  static unsigned char *Allocate(size_t size, bool zero_fill) {
    size_t n = size == 0 ? 1 : size;
    return zero_fill ? new (std::nothrow) unsigned char[n]()
                     : new (std::nothrow) unsigned char[n];
  }

  std::unique_ptr<unsigned char[]> data_;
  size_t size_;
};

// A work area for `need` bytes on the stack (N bytes), or on the heap when a
// call needs more. It is not zero-filled: the calls that use one read only
// bytes they wrote into it. The `need` bytes are wiped when it goes.
// Allocation never throws: check ok().
template <size_t N>
class WorkArea {
 public:
  explicit WorkArea(size_t need) : size_(need) {
    if (need <= N) {
      data_ = fixed_;
    } else {
      heap_.reset(new (std::nothrow) unsigned char[need]);
      data_ = heap_.get();
      if (data_ == nullptr) size_ = 0;
    }
  }
  ~WorkArea() {
    if (data_ != nullptr && size_ != 0) WipeBytes(data_, size_);
  }
  WorkArea(const WorkArea &) = delete;
  WorkArea &operator=(const WorkArea &) = delete;

  bool ok() const { return data_ != nullptr; }
  unsigned char *data() { return data_; }

 private:
  unsigned char fixed_[N];
  std::unique_ptr<unsigned char[]> heap_;
  unsigned char *data_ = nullptr;
  size_t size_;
};

// Wipes a fixed area (a stack buffer, a key schedule) when the scope ends.
class ScopedCleanse {
 public:
  ScopedCleanse(void *p, size_t n) : p_(p), n_(n) {}
  ~ScopedCleanse() { OPENSSL_cleanse(p_, n_); }
  ScopedCleanse(const ScopedCleanse &) = delete;
  ScopedCleanse &operator=(const ScopedCleanse &) = delete;

 private:
  void *p_;
  size_t n_;
};

}  // namespace mrv

#endif  // MORVANE_INTERNAL_OWNERSHIP_H
