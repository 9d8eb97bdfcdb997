// Custom rule texts as configuration hands them over: the input up to its
// first NUL is one text, parsed both as an IP and port rule (with its
// address forms) and as a key and value rule, after the name of the
// protocol it reports when it begins with one.
#include <string>

#include "fuzz_targets.h"
#include "heap_balance.h"
#include "zorv/rule_string.h"

namespace zorv::fuzz {

int RuleStrings(const uint8_t* data, size_t size) {
  HeapBalance balance;
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));

  lyx::string reported;
  const char* rule = SplitReportedProtocol(text.c_str(), reported);
  FUZZ_CHECK(reported.size() <= kMaxReportedName);
  FUZZ_CHECK(rule == text.c_str() + (reported.size() ? reported.size() + 1 : 0));
  FUZZ_CHECK(reported.size() == 0 || text.compare(0, reported.size() + 1, std::string(reported.c_str()) + " ") == 0);

  IpPortRuleString ip;
  bool parsed = ip.Parse(rule);
  FUZZ_CHECK(IpPortRuleString::ValidateRule("customrule.TCP", nullptr, text.c_str()) == (parsed || text.empty()));
  if (parsed) {
    FUZZ_CHECK(ip.low_port <= ip.high_port);
    FUZZ_CHECK(!(ip.last < ip.first));
  } else {
    FUZZ_CHECK(ip.proto == 0 && ip.low_port == 0 && ip.high_port == 0);
  }

  KeyValueRuleString kv;
  parsed = kv.Parse(rule);
  FUZZ_CHECK(KeyValueRuleString::ValidateRule("customrule.HTTP", nullptr, text.c_str()) == (parsed || text.empty()));
  if (parsed) {
    FUZZ_CHECK(kv.key.size() > 0 && kv.key.size() + kv.value.size() < std::string(rule).size());
  } else {
    FUZZ_CHECK(kv.key.size() == 0 && kv.value.size() == 0);
  }
  return 0;
}

}  // namespace zorv::fuzz
