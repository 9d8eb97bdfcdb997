// The ldap plug-in's thread instance: names LDAP (RFC 4511) by the BER
// shape of the first message buffered in a direction, on TCP and UDP port
// 389 and on every other port; over UDP the name is CLDAP.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"

namespace zorv {

class FlowBuffer;

namespace ldap {

enum Code : int { kOk = 0, kMismatch = 1, kNeedMore = 2, kBadLength = 3 };

// One BER identifier and length at `pos` (stream offset); a primitive
// element is skipped, a constructed one entered.
int ReadHeader(const FlowBuffer& b, uint64_t& pos, uint8_t& tag);
// The protocolOp at `pos` and the tags of its first components.
int CheckOperation(const FlowBuffer& b, uint64_t& pos);
// The whole check from `pos`: LDAPMessage SEQUENCE, messageID, protocolOp.
int CheckMessage(const FlowBuffer& b, uint64_t pos);

}  // namespace ldap

class LdapInspector : public DeclaredPlugin<LdapInspector> {
 public:
  static constexpr uint16_t kPort = 389;
  // A message whose headers are not all buffered within this many bytes is
  // not LDAP.
  static constexpr uint64_t kMaxWait = 512;

  static constexpr const char* kProtocols[] = {"LDAP", "CLDAP"};
  enum : uint32_t { kLdap, kCldap };
  static constexpr PortRuleRow kPortRules[] = {
      {kTransportTcp, kPort}, {kTransportTcp, 0}, {kTransportUdp, kPort}, {kTransportUdp, 0}};

  // The UDP parent's identifier.
  void OnBind();

  InspectFn Inspect;

  int32_t ldap_id() const { return protocol_id(kLdap); }
  int32_t cldap_id() const { return protocol_id(kCldap); }

 private:
  int32_t udp_id_ = 0;
};

}  // namespace zorv
