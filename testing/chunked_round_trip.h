// The chunked encryptions' round trip, checked end to end: the call's
// length, rv and untouched tail; each block opened by the openssl command to
// its chunk; the whole opened again by the library's inverse call. For the
// GoogleTest binaries only (it asserts).
#ifndef MORVANE_TESTING_CHUNKED_ROUND_TRIP_H
#define MORVANE_TESTING_CHUNKED_ROUND_TRIP_H

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/command.h"
#include "testing/out_area.h"
#include "testing/temp_dir.h"

namespace mrv {
namespace test {

// One direction of the chunked format for a key of k-byte modulus.
struct ChunkedDirection {
  // The library's encryption of data into enc.
  std::function<int(const Bytes &data, OutArea *enc)> encrypt;
  // The PEM file the openssl command opens a block with, and the command
  // given that file's path, up to its " -in BLOCK -out FILE".
  std::string peer_file;
  Bytes peer_pem;
  std::function<std::string(const std::string &pem_path)> peer_command;
  // The library's inverse call of enc into dec.
  std::function<int(const OutArea &enc, OutArea *dec)> decrypt;
};

// Encrypts n random bytes with the chunk size k - 11 and checks every block
// and the round trip.
inline void ExpectChunkedRoundTrip(const ChunkedDirection &d, int k, int n) {
  const int m = k - 11, c = (n + m - 1) / m;
  Bytes data = RandomBytes(n);
  OutArea enc;
  rv = kRvSentinel;
  ASSERT_EQ(d.encrypt(data, &enc), 0);
  EXPECT_EQ(enc.len, k * c);
  EXPECT_EQ(rv, k);
  EXPECT_TRUE(enc.UnwrittenFrom(k * c));

  TempDir dir;
  const std::string pem = dir.Write(d.peer_file, d.peer_pem);
  for (int j = 0; j < c; ++j) {
    SCOPED_TRACE("block " + std::to_string(j));
    Bytes block(enc.buf.begin() + j * k, enc.buf.begin() + (j + 1) * k);
    ASSERT_EQ(RunCommand(d.peer_command(pem) + " -in " +
                         dir.Write("blk", block) + " -out " + dir.Path("out")),
              0);
    int from = j * m, to = std::min(n, from + m);
    EXPECT_EQ(dir.Read("out"), Bytes(data.begin() + from, data.begin() + to));
  }

  OutArea dec;
  ASSERT_EQ(d.decrypt(enc, &dec), 0);
  EXPECT_EQ(dec.Data(), data);
  EXPECT_EQ(rv, n - (c - 1) * m) << "rv holds the last block's length";
}

}  // namespace test
}  // namespace mrv

#endif  // MORVANE_TESTING_CHUNKED_ROUND_TRIP_H
