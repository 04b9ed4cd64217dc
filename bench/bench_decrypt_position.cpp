// privateDecryptPwd's time against the position of a failing block: four
// 1024-bit blocks, all good, or the first, second or last one not a PKCS#1
// type 2 block. Every block is decrypted whatever happens to an earlier one,
// so the failing cases take the same time wherever the bad block is.
#include <benchmark/benchmark.h>
#include <openssl/rsa.h>

#include <algorithm>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/pki.h"

namespace {

using mrv::test::Bytes;
using mrv::test::KeyA;

constexpr int kBlocks = 4;
constexpr int kK = 128;

// The blocks with block `bad` replaced (-1: none).
Bytes Blocks(int bad) {
  const Bytes data = mrv::test::Pattern(kBlocks * 117, 1);
  Bytes blocks =
      mrv::test::RsaPeerPieces(RSA_public_encrypt, data, 117, KeyA().rsa.get());
  if (bad >= 0) {
    const Bytes type1 = mrv::test::RsaPeer(
        RSA_private_encrypt, mrv::test::ToBytes("x"), KeyA().rsa.get());
    std::copy(type1.begin(), type1.end(), blocks.begin() + kK * bad);
  }
  return blocks;
}

void DecryptWithBadBlock(benchmark::State &st, int bad) {
  const Bytes sealed = KeyA().Sealed();
  const Bytes blocks = Blocks(bad);
  Bytes out(blocks.size());
  int len = 0;
  const int want = bad < 0 ? 0 : MRV_ERR_PRIVATE_DECRYPT;
  for (auto _ : st) {
    const int r =
        privateDecryptPwd(blocks.data(), static_cast<int>(blocks.size()),
                          sealed.data(), static_cast<int>(sealed.size()),
                          mrv::test::kPassword, out.data(), &len);
    if (r != want) st.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK_CAPTURE(DecryptWithBadBlock, all_good, -1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecryptWithBadBlock, bad_first, 0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecryptWithBadBlock, bad_second, 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecryptWithBadBlock, bad_last, kBlocks - 1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
