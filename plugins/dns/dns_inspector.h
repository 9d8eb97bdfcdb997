// The dns plug-in's thread instance: recognises DNS on UDP and TCP port 53
// and multicast DNS on UDP 5353 to 224.0.0.251 and ff02::fb (DNS, MDNS,
// BONJOUR), publishes the dns.* attributes, hosts the DNS name rule store
// (kModuleDns, kIfaceKeyValueRules) and hands matching responses to its
// rules as their parent (IDnsParent, kIfaceDnsParent).
#pragma once

#include <cstdint>

#include "dns_attributes.h"
#include "dns_message.h"
#include "framework/declared_plugin.h"
#include "framework/dns/dns_name_rules.h"
#include "framework/dns/dns_parent.h"
#include "framework/module_ids.h"
#include "zorv/inspector.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/parent_dpi.h"

namespace zorv {

class FlowBuffer;

class DnsInspector : public DeclaredPlugin<DnsInspector>, public ParentDpi, public IDnsParent {
 public:
  static constexpr const char* kProtocols[] = {"DNS", "MDNS", "BONJOUR"};
  enum : uint32_t { kDns, kMdns, kBonjour };
  static constexpr uint32_t kModule = kModuleDns;
  static constexpr const char* kModuleName = "DNS";
  // The name store's event, whose handler is the store.
  static constexpr SyncEventId kClaimedEvents[] = {kDnsRulesEvent};
  static constexpr uint16_t kPort = 53;
  static constexpr uint16_t kMdnsPort = 5353;
  // What HandOffByName did.
  enum Stage : int { kQuestionOnly = 1, kHandedOff = 2, kMalformedSection = 3 };

  DnsInspector() = default;
  ~DnsInspector() override;

  // The rule event's serialisation and the attribute names.
  static bool OnInitPlugin();
  // Creates the name store and registers it for kDnsRulesEvent.
  bool OnInitThread();
  // Publishes the store as (kModuleDns, kIfaceKeyValueRules).
  bool RegisterInterfaces();
  // The attributes, then the port rules after the two of the table: the
  // mDNS groups' and the one of host-to-host mDNS.
  void OnBind();
  // Undoes OnBind and RegisterInterfaces.
  void OnUnbind();

  // Not bound to any rule: the work is done by the three handlers.
  InspectFn Inspect;
  InspectFn InspectUdp;
  InspectFn InspectTcp;
  InspectFn InspectMdns;

  static constexpr PortRule<DnsInspector> kPortRules[] = {
      {kTransportUdp, kPort, PortCall<&DnsInspector::InspectUdp>},
      {kTransportTcp, kPort, PortCall<&DnsInspector::InspectTcp>},
  };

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
  int32_t GetProtocolId() override { return dns_id(); }

  // IDnsParent.
  const lyx::string& QueryName() override { return query_name_; }
  uint16_t AnswerCount() override { return answer_count_; }
  const lyx::vector<IpAddr>& Addresses() override { return addresses_; }
  const lyx::list<lyx::string>& CanonicalNames() override { return cnames_; }
  const lyx::list<lyx::string>& MailExchangers() override { return mx_names_; }

  KeyValueRuleStore* store() const { return store_.get(); }
  int32_t dns_id() const { return protocol_id(kDns); }
  int32_t mdns_id() const { return protocol_id(kMdns); }
  int32_t bonjour_id() const { return protocol_id(kBonjour); }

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
  // The hand-off data: set only while the rules of one response run.
  lyx::string query_name_;
  lyx::vector<IpAddr> addresses_;
  lyx::list<lyx::string> cnames_;
  lyx::list<lyx::string> mx_names_;
  uint16_t answer_count_ = 0;
};

}  // namespace zorv
