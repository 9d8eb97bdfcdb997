// The certificate walk over self-made DER certificates: names, versions,
// validity, and certificates of the wrong shape or cut short.
#include <gtest/gtest.h>

#include <deque>

#include "cert_walk.h"
#include "testkit/tls_test_util.h"

namespace zorv {
namespace tls {
namespace {

using namespace test;

struct Walked {
  int result = 1;
  CertificateInfo info;
};

class CertWalkTest : public ::testing::Test {
 protected:
  Walked Walk(const Bytes& der) {
    FlowBuffer& b = buffers_.emplace_back();
    Walked w;
    if (!der.empty()) {
      EXPECT_TRUE(b.Append(der.data(), der.size()));
    }
    w.result = WalkCertificate(w.info, FlowString(&b, 0, der.size()));
    return w;
  }
  std::deque<FlowBuffer> buffers_;
};

TEST_F(CertWalkTest, VersionThreeCertificateWithExtensions) {
  Walked w = Walk(Certificate());
  ASSERT_EQ(w.result, 0);
  EXPECT_EQ(w.info.version, 3);
  EXPECT_EQ(w.info.flags, CertificateInfo::kRead | CertificateInfo::kMoreFields);
  EXPECT_EQ(Text(w.info.common_name), "www.example.com");
  EXPECT_EQ(Text(w.info.org_name), "Example Org");
  EXPECT_EQ(Text(w.info.org_unit), "Web");
  EXPECT_EQ(Text(w.info.issuer_common_name), "Test CA");
  EXPECT_EQ(w.info.subject_count, 4);
  EXPECT_EQ(w.info.issuer_count, 3);
  EXPECT_EQ(w.info.not_before.year, 124);
  EXPECT_EQ(w.info.not_before.mon, 0);
  EXPECT_EQ(w.info.not_before.mday, 1);
  EXPECT_EQ(w.info.not_after.year, 134);
  EXPECT_EQ(w.info.not_after.mon, 11);
  EXPECT_EQ(w.info.not_after.mday, 31);
  EXPECT_EQ(w.info.not_after.hour, 23);
  EXPECT_EQ(w.info.not_after.min, 59);
  EXPECT_EQ(w.info.not_after.sec, 59);
}

TEST_F(CertWalkTest, VersionOneCertificateWithoutMoreFields) {
  CertFields fields;
  fields.version = 0;
  fields.extensions.clear();
  Walked w = Walk(Certificate(fields));
  ASSERT_EQ(w.result, 0);
  EXPECT_EQ(w.info.version, 1);
  EXPECT_EQ(w.info.flags, CertificateInfo::kRead);
}

TEST_F(CertWalkTest, SubjectAndIssuerNameRules) {
  CertFields fields;
  fields.subject = Name({{kOidCn, "first"}, {kOidEmail, "a@b.c"}, {kOidCn, "second"}});
  fields.issuer = Name({{kOidCn, "issuer one"}, {kOidCn, "issuer two"}, {kOidOrg, "not read"}});
  Walked w = Walk(Certificate(fields));
  ASSERT_EQ(w.result, 0);
  EXPECT_EQ(Text(w.info.common_name), "second");  // the last one wins
  EXPECT_EQ(w.info.subject_count, 3);             // the long identifier still counts
  EXPECT_EQ(w.info.org_name.length, 0u);
  EXPECT_EQ(Text(w.info.issuer_common_name), "issuer one");
  EXPECT_EQ(w.info.issuer_count, 1);  // the walk stops at the issuer's common name
}

TEST_F(CertWalkTest, RdnWithSeveralAttributesIsRead) {
  CertFields fields;
  fields.subject = Der(0x30, Rdn(Attribute(kOidOrg, "Multi Org") + Attribute(kOidCn, "multi.example")) +
                               Rdn(Attribute(kOidUnit, "Unit")));
  Walked w = Walk(Certificate(fields));
  ASSERT_EQ(w.result, 0);
  EXPECT_EQ(Text(w.info.common_name), "multi.example");
  EXPECT_EQ(Text(w.info.org_name), "Multi Org");
  EXPECT_EQ(Text(w.info.org_unit), "Unit");
  EXPECT_EQ(w.info.subject_count, 3);
}

TEST_F(CertWalkTest, MalformedCertificatesFail) {
  auto with = [](auto edit) {
    CertFields fields;
    edit(fields);
    return Certificate(fields);
  };
  Bytes good = Certificate();
  // The subject's first SET with its length byte replaced.
  auto length_byte = [&](uint8_t b) {
    Bytes der = good;
    size_t at = der.find(CertFields().subject);
    der[at + 1] = static_cast<char>(b);
    return der;
  };
  const struct {
    const char* name;
    Bytes der;
  } cases[] = {
      {"version integer of two bytes", [&] {
         Bytes der = good;
         size_t at = der.find(Bytes("\xA0\x03\x02\x01\x02", 5));
         return der.replace(at, 5, Bytes("\xA0\x04\x02\x02\x00\x02", 6));
       }()},
      {"utc time of 11 bytes", with([](CertFields& s) { s.validity = Validity("24010100000", "341231235959Z"); })},
      {"generalized time of 13 bytes", with([](CertFields& s) {
         s.validity = Der(0x30, Der(0x18, "2024010100000") + Der(0x18, "20341231235959Z"));
       })},
      {"validity with one time", with([](CertFields& s) { s.validity = Der(0x30, Der(0x17, "240101000000Z")); })},
      {"validity of the wrong type", with([](CertFields& s) {
         s.validity = Der(0x30, Der(0x04, "240101000000Z") + Der(0x17, "341231235959Z"));
       })},
      {"name element that is no SET", with([](CertFields& s) { s.subject = Der(0x30, Der(0x30, Attribute(kOidCn, "x"))); })},
      {"attribute without identifier", with([](CertFields& s) { s.subject = Der(0x30, Rdn(Der(0x30, Der(0x0C, "x")))); })},
      {"empty SET", with([](CertFields& s) { s.subject = Der(0x30, Rdn("")); })},
      {"identifier without value", with([](CertFields& s) { s.subject = Der(0x30, Rdn(Der(0x30, Der(0x06, kOidCn)))); })},
      {"length form 0x85", length_byte(0x85)},
      {"indefinite length 0x80", length_byte(0x80)},
      {"length past the name", length_byte(0x7F)},
      {"not a sequence", Der(0x31, Der(0x30, ""))},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Walk(c.der).result, 1);
  }
}

TEST_F(CertWalkTest, NoPublicKeyMeansNoShape) {
  // Everything but the subjectPublicKeyInfo: the walk needs that header.
  CertFields fields;
  Bytes algorithm = Der(0x30, Der(0x06, "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0B") + Der(0x05, ""));
  Bytes tbs = Der(0x02, "\x01") + algorithm + fields.issuer + fields.validity + fields.subject;
  Walked w = Walk(Der(0x30, Der(0x30, tbs)));
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(Text(w.info.common_name), "www.example.com");  // partial results stay
  EXPECT_EQ(w.info.flags & CertificateInfo::kRead, 0);
}

TEST_F(CertWalkTest, DecodeTimeTable) {
  const struct {
    Bytes text;
    bool generalized;
    int32_t year, mon, mday, hour, min, sec;
  } cases[] = {
      {"491231235959Z", false, 149, 11, 31, 23, 59, 59},
      {"500101000000Z", false, 50, 0, 1, 0, 0, 0},
      {"20500101000000Z", true, 150, 0, 1, 0, 0, 0},
      {"19991130120102.5+0100", true, 99, 10, 30, 12, 1, 2},
      {"240001000000Z", false, 124, 0, 1, 0, 0, 0},  // month 0 stays 0
      {"24x2010000Z", false, 124, 0, 1, 0, 0, 0},    // a field stops at a non-digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.text.data(), c.text.size()));
    CertTime t;
    t.wday = 5;
    ASSERT_EQ(DecodeTime(t, FlowString(&b, 0, c.text.size()), c.generalized), 0);
    EXPECT_EQ(t.year, c.year);
    EXPECT_EQ(t.mon, c.mon);
    EXPECT_EQ(t.mday, c.mday);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.min, c.min);
    EXPECT_EQ(t.sec, c.sec);
    EXPECT_EQ(t.wday, 0);
    EXPECT_EQ(t.isdst, 0);
  }
}

TEST_F(CertWalkTest, ReadTlvLengthForms) {
  const struct {
    Bytes bytes;
    int result;
    uint64_t length, value_at;
  } cases[] = {
      {Bytes("\x04\x01x", 3), 0, 1, 2},
      {Bytes("\x04\x81\x01x", 4), 0, 1, 3},
      {Bytes("\x04\x82\x00\x01x", 5), 0, 1, 4},
      {Bytes("\x04\x84\x00\x00\x00\x01x", 7), 0, 1, 6},
      {Bytes("\x04\x85\x00\x00\x00\x00\x01x", 8), 1, 0, 0},
      {Bytes("\x04\x80x", 3), 1, 0, 0},
      {Bytes("\x04\x02x", 3), 1, 0, 0},
      {Bytes("\x04\x84\xFF\xFF\xFF\xFF", 6), 1, 0, 0},
      {Bytes("\x04\x82\x00", 3), 1, 0, 0},
      {Bytes("\x04", 1), 1, 0, 0},
  };
  for (const auto& c : cases) {
    FlowBuffer b;
    ASSERT_TRUE(b.Append(c.bytes.data(), c.bytes.size()));
    uint64_t pos = 0, length = 0;
    uint8_t tag = 0;
    EXPECT_EQ(ReadTlv(FlowString(&b, 0, c.bytes.size()), pos, tag, length), c.result);
    if (c.result == 0) {
      EXPECT_EQ(tag, 0x04);
      EXPECT_EQ(length, c.length);
      EXPECT_EQ(pos, c.value_at);
    } else {
      EXPECT_EQ(pos, 0u);
    }
  }
}

TEST_F(CertWalkTest, EveryCutAndEveryDamagedByteStaysInsideTheWindow) {
  const Bytes good = Certificate();
  for (size_t n = 0; n < good.size(); ++n) {
    // Only the first n bytes buffered, the window as long as the buffer ...
    EXPECT_EQ(Walk(good.substr(0, n)).result, 1) << n;
    // ... or the window claiming the whole certificate.
    FlowBuffer b;
    if (n) {
      ASSERT_TRUE(b.Append(good.data(), n));
    }
    // The walk stops at the public key's header, so a late cut may pass;
    // whatever it returns lies in the buffered part.
    CertificateInfo info;
    if (WalkCertificate(info, FlowString(&b, 0, good.size())) == 0) {
      EXPECT_EQ(Text(info.common_name), "www.example.com") << n;
      EXPECT_EQ(Text(info.issuer_common_name), "Test CA") << n;
    }
  }
  for (size_t at = 0; at < good.size(); ++at) {
    for (uint8_t v : {0x00, 0x7F, 0x80, 0x84, 0xFF}) {
      Bytes bad = good;
      bad[at] = static_cast<char>(v);
      Walked w = Walk(bad);
      for (const FlowString* s : {&w.info.common_name, &w.info.org_name, &w.info.org_unit, &w.info.issuer_common_name})
        EXPECT_LE(s->start + s->length, bad.size());
    }
  }
}

}  // namespace
}  // namespace tls
}  // namespace zorv
