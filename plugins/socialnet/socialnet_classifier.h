// The socialnet plug-in: four social networks, one protocol each, named
// by a table of HTTP header and TLS server-name rules alone
// (socialnet_rules.cpp).  It inspects no payload of its own.
#pragma once

#include "framework/declared_plugin.h"

namespace zorv {

class SocialNetClassifier : public DeclaredPlugin<SocialNetClassifier> {
 public:
  static constexpr const char* kProtocols[] = {"MYSPACE", "LINKEDIN", "FRNDSTER", "ORKUT"};
  enum : uint32_t { kMyspace, kLinkedin, kFriendster, kOrkut };

  // No rule reaches it: kNoMatch.
  InspectFn Inspect;

  static const ServiceRuleShort<SocialNetClassifier> kServiceRules[];
};

}  // namespace zorv
