// The dns plug-in's thread instance: recognises DNS on UDP and TCP port 53
// and multicast DNS on UDP 5353 to 224.0.0.251 and ff02::fb, or between
// two hosts' ports 5353 (DNS, MDNS, BONJOUR), publishes the dns.* attributes, hosts the DNS name rule store
// (275, 8) and hands matching responses to its rules as their parent
// (IDnsParent, interface 21).
#pragma once

#include <cstdint>

#include "dns_attributes.h"
#include "dns_message.h"
#include "framework/dns/dns_parent.h"
#include "zorv/inspector.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/parent_dpi.h"
#include "framework/plugin.h"

namespace zorv {

class FlowBuffer;

class DnsInspector : public Inspector, public PluginImpl<DnsInspector>, public ParentDpi, public IDnsParent {
 public:
  static constexpr uint16_t kPort = 53;
  static constexpr uint16_t kMdnsPort = 5353;
  // What HandOffByName did.
  enum Stage : int { kQuestionOnly = 1, kHandedOff = 2, kMalformedSection = 3 };

  DnsInspector() = default;
  ~DnsInspector() override;

  // Creates the name store and registers it for event 12.
  bool InitThread();
  // Publishes the store as (275, 8).
  bool RegisterInterfaces();
  // Protocol identifiers, attributes, the four port rules.
  void Initialize();
  // Undoes Initialize and RegisterInterfaces.
  void ExitThread();

  // Not bound to any rule: the work is done by the three handlers.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }
  uint32_t InspectUdp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectTcp(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t InspectMdns(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  // mDNS sent to a host (RFC 6762 5.5): UDP 5353 on both ends.
  uint32_t InspectUnicastMdns(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // Decodes the one question of a response at `pos`, publishes it and
  // offers its lower-cased name to the store; when rules match, reads the
  // answers and hands the packet to them.  `pos` moves past what was read.
  int HandOffByName(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, const FlowString& message,
                    uint64_t& pos, uint16_t ancount);
  // Reads `answer_count` answers from `pos` into the hand-off data and
  // publishes them; false at a malformed answer (`pos` unchanged).
  bool ParseAnswers(const FlowString& message, uint64_t& pos);

  // ParentDpi of the hand-off: only the IDnsParent interface, no callbacks.
  void* GetInterface(uint32_t id) override;
  int32_t GetProtocolId() override { return dns_id_; }

  // IDnsParent.
  const lyx::string& QueryName() override { return query_name_; }
  uint16_t AnswerCount() override { return answer_count_; }
  const lyx::vector<IpAddr>& Addresses() override { return addresses_; }
  const lyx::list<lyx::string>& CanonicalNames() override { return cnames_; }
  const lyx::list<lyx::string>& MailExchangers() override { return mx_names_; }

  KeyValueRuleStore* store() const { return store_.get(); }
  int32_t dns_id() const { return dns_id_; }
  int32_t mdns_id() const { return mdns_id_; }
  int32_t bonjour_id() const { return bonjour_id_; }

 private:
  // One whole message of a connection: the header attribute, the hand-off
  // of a plausible response, the walk over what subscribers want.
  void HandleMessage(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, const FlowString& message);
  uint32_t Refuse(lyx::intrusive_ptr<Conn>& conn);
  void PushOnce(lyx::intrusive_ptr<Conn>& conn, int32_t id);
  const dns::DnsAttributeGroup& GroupOf(const dns::Header& header) const {
    return header.IsResponse() ? response_attrs_ : query_attrs_;
  }
  bool MetadataWanted(const lyx::intrusive_ptr<Conn>& conn) const;
  // Frames the messages of one TCP direction; false when the stream is no
  // longer DNS (`refused` when that is its first message).
  bool ReadTcpMessages(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, bool& refused);
  bool AppendName(lyx::list<lyx::string>& names, const FlowString& message, uint64_t at, uint64_t next);
  void ClearHandoff();

  lyx::intrusive_ptr<KeyValueRuleStore> store_;
  dns::DnsAttributeGroup query_attrs_;
  dns::DnsAttributeGroup response_attrs_;
  int32_t dns_id_ = 0;
  int32_t mdns_id_ = 0;
  int32_t bonjour_id_ = 0;
  // The hand-off data: set only while the rules of one response run.
  lyx::string query_name_;
  lyx::vector<IpAddr> addresses_;
  lyx::list<lyx::string> cnames_;
  lyx::list<lyx::string> mx_names_;
  uint16_t answer_count_ = 0;
};

bool InitDnsPlugin();

}  // namespace zorv
