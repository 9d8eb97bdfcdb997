// The avsecurity plug-in: the update and web traffic of eight anti-virus
// vendors, one protocol per vendor, named by a table of HTTP header and
// TLS server-name rules alone (avsecurity_rules.cpp).  It inspects no
// payload of its own.
#pragma once

#include "framework/declared_plugin.h"

namespace zorv {

class AvsecurityClassifier : public DeclaredPlugin<AvsecurityClassifier> {
 public:
  static constexpr const char* kProtocols[] = {"AVG",    "AVIRA",    "BDEFNDER", "ESET",
                                               "FPROT",  "KASPRSKY", "MCAFEE",   "PANDA"};
  enum : uint32_t { kAvg, kAvira, kBitdefender, kEset, kFprot, kKaspersky, kMcafee, kPanda };

  // No rule reaches it: kNoMatch.
  InspectFn Inspect;

  static const ServiceRuleShort<AvsecurityClassifier> kServiceRules[];
};

}  // namespace zorv
