// Test support: the dns plug-in's hand-off as a callback of the DNS name
// rules sees it (IDnsParent through interface 21), filled by the test.
#pragma once

#include "framework/dns/dns_parent.h"
#include "framework/module_ids.h"

namespace zorv::testing {

struct DnsAnswer final : ParentDpi, IDnsParent {
  void* GetInterface(uint32_t id) override { return id == kIfaceDnsParent ? static_cast<IDnsParent*>(this) : nullptr; }
  const lyx::string& QueryName() override { return name; }
  uint16_t AnswerCount() override { return static_cast<uint16_t>(addresses.size()); }
  const lyx::vector<IpAddr>& Addresses() override { return addresses; }
  const lyx::list<lyx::string>& CanonicalNames() override { return names; }
  const lyx::list<lyx::string>& MailExchangers() override { return exchangers; }
  lyx::string name;
  lyx::vector<IpAddr> addresses;
  lyx::list<lyx::string> names;
  lyx::list<lyx::string> exchangers;
};

}  // namespace zorv::testing
