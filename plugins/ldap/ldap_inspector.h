// The ldap plug-in's thread instance: names LDAP (RFC 4511) by the BER
// shape of the first message buffered in a direction, on TCP and UDP port
// 389 and on every other port; over UDP the name is CLDAP.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "framework/plugin.h"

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

class LdapInspector : public Inspector, public PluginImpl<LdapInspector> {
 public:
  static constexpr uint16_t kPort = 389;
  // A message whose headers are not all buffered within this many bytes is
  // not LDAP.
  static constexpr uint64_t kMaxWait = 512;

  void Initialize();
  void ExitThread();
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  int32_t ldap_id() const { return ldap_id_; }
  int32_t cldap_id() const { return cldap_id_; }

 private:
  int32_t ldap_id_ = 0;
  int32_t cldap_id_ = 0;
  int32_t udp_id_ = 0;
};

bool InitLdapPlugin();

}  // namespace zorv
