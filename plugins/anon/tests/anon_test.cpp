// The made-up names of the Tor link handshake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "random_name.h"

namespace zorv {
namespace {

bool ServerName(const std::string& s) {
  return IsRandomName(s.data(), s.size(), kServerNameMinRun, kServerNameMaxRun);
}
bool CertificateName(const std::string& s) {
  return IsRandomName(s.data(), s.size(), kCertificateNameMinRun, kCertificateNameMaxRun);
}

TEST(AnonRandomNames, ServerNames) {
  struct Case {
    std::string name;
    bool random;
  };
  const std::vector<Case> cases = {
      {"www.abcd.com", true},
      {"www.abc.com", false},  // three characters
      {"www." + std::string(25, 'q') + ".net", true},
      {"www." + std::string(26, 'q') + ".com", false},
      {"www.n2v7kq4xab.net", true},
      {"www.n2v8kq4xab.net", false},  // '8' is no base32 digit
      {"www.n2v1kq4xab.net", false},
      {"www.N2vkq4xab.net", false},
      {"www.nvkq-xab.com", false},
      {"www.nvkq4xab.org", false},
      {"ww.nvkqa4xab.com", false},
      {"www.nvkq4xab.co", false},
      {"www.google.com", true},  // an ordinary name may have the form: the later steps decide
      {"mail.nvkqxab.com", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ServerName(c.name), c.random) << c.name;
}

TEST(AnonRandomNames, CertificateNamesAreLonger) {
  EXPECT_FALSE(CertificateName("www.abcdefg.com"));  // seven
  EXPECT_TRUE(CertificateName("www.abcdefgh.com"));
  EXPECT_TRUE(CertificateName("www." + std::string(20, 'z') + ".net"));
  EXPECT_FALSE(CertificateName("www." + std::string(21, 'z') + ".net"));
}

TEST(AnonRandomNames, NullTextIsNoName) { EXPECT_FALSE(IsRandomName(nullptr, 12, 4, 25)); }

}  // namespace
}  // namespace zorv
