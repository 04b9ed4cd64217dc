// An object registered at run time whose short name holds "/" (250
// characters of "x/", as an oid_section can register): getCertID's text
// grows with it, morvane_certid says how long it is before writing any of
// it, and an area of that size is never written past.
#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <string>

#include "morvane_api.h"
#include "testing/bytes.h"
#include "testing/out_area.h"
#include "testing/pki.h"

namespace {

using mrv::test::Bytes;

TEST(Regression, GetCertIdRegisteredSlashNameStaysInItsArea) {
  const Bytes cert = mrv::test::CertWithSubject(
      {{mrv::test::RegisteredSlashNameOid(), MBSTRING_ASC, "v"},
       {"CN", MBSTRING_ASC, "name"}});

  int len = -1;
  ASSERT_EQ(MRV_ERR_AREA_TOO_SMALL,
            morvane_certid(cert.data(), static_cast<int>(cert.size()), nullptr,
                           0, &len));
  // Every "/" of the name ends a line that holds the text since the start:
  // the lines grow, past the PHP modules' fixed 4096-byte area.
  EXPECT_GT(len, 4096);

  // Areas of exactly that length, followed by guard bytes.
  mrv::test::OutArea sized(static_cast<size_t>(len) + 64);
  ASSERT_EQ(0, morvane_certid(cert.data(), static_cast<int>(cert.size()),
                              sized.data(), len, &sized.len));
  mrv::test::OutArea out(static_cast<size_t>(len) + 64);
  ASSERT_EQ(0, getCertID(cert.data(), static_cast<int>(cert.size()), out.data(),
                         &out.len));
  for (const mrv::test::OutArea *area : {&sized, &out}) {
    EXPECT_EQ(len, area->len);
    EXPECT_TRUE(area->UnwrittenFrom(static_cast<size_t>(len)));
  }
  EXPECT_EQ(out.Data(), sized.Data());
  const std::string text = mrv::test::ToString(out.Data());
  EXPECT_EQ(0u, text.find("x\r\nx/x\r\nx/x/x\r\n"));
  EXPECT_EQ(text.size() - 9, text.rfind("\r\nv\r\nname"));
}

}  // namespace
