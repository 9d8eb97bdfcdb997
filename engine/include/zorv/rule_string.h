// Rule texts of custom rules from configuration (syntax in
// docs/rule-stores.md):
//   IP and port:  [PROTO:]PORTS[@ADDRESSES]   e.g. "6:80-81@10.0.0.0/8"
//   key = value:  KEY=PATTERN                 e.g. "Host=*.example.com"
// Either may be preceded by the name of the protocol the rule reports and
// one blank ("INTRANET url=http://wiki.example/*"); without one, a rule of
// "customrule.NAME" reports NAME.
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/lyx/string.h"
#include "zorv/types.h"

namespace zorv {

// A protocol name a custom rule may begin with: 1 to 8 of A-Z, 0-9, '_'
// and '-'.
inline constexpr size_t kMaxReportedName = 8;

// The rule after a leading "NAME " (NAME in `reported`), or the whole text
// with `reported` empty when it begins with no such name.
MURB_API const char* SplitReportedProtocol(const char* text, lyx::string& reported);

class MURB_API IpPortRuleString {
 public:
  // False (and the fields reset) when the text does not parse.
  bool Parse(const char* text);
  // A configuration validator: accepts an empty text and any text that parses.
  static bool ValidateRule(const char* key, const char* old_value, const char* new_value);

  uint8_t proto = 0;  // 0 when the text names none
  uint16_t low_port = 0;
  uint16_t high_port = 0;
  IpAddr first;  // both zero: any address
  IpAddr last;
};

class MURB_API KeyValueRuleString {
 public:
  // False (and the fields emptied) when the text does not parse.
  bool Parse(const char* text);
  static bool ValidateRule(const char* key, const char* old_value, const char* new_value);

  lyx::string key;
  lyx::string value;
};

}  // namespace zorv
