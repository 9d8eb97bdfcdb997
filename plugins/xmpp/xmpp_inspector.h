// The xmpp plug-in's thread instance: recognises XMPP client and server
// streams by their opening stream header, offers the header's "to" domain
// to the domain rule store it hosts (kModuleXmpp, kIfaceKeyValueRules),
// publishes the xmpp.*
// attributes of the stream headers and of the first stanza of each later
// delivery, and hands the connection to TLS after STARTTLS while XMPP
// stays its current protocol.  It keeps no per-connection object: its
// state between packets is the callback it leaves with the parent for each
// direction and the bytes it asks the direction's buffer to keep.
#pragma once

#include <cstdint>

#include "xmpp_attributes.h"
#include "xmpp_ids.h"
#include "xmpp_text.h"
#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/module_ids.h"
#include "zorv/interfaces.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/parent_dpi.h"

namespace zorv::xmpp {

class XmppInspector : public DeclaredPlugin<XmppInspector>, public ParentDpi, public ICustomClassify {
 public:
  static constexpr const char* kProtocols[] = {"XMPP"};
  static constexpr uint32_t kModule = kModuleXmpp;
  static constexpr const char* kModuleName = "XMPP";
  // The domain store's event, whose handler is the store.
  static constexpr SyncEventId kClaimedEvents[] = {kXmppRulesEvent};
  static constexpr uint16_t kClientPort = 5222;
  static constexpr uint16_t kServerPort = 5269;
  // The stream opens with '<'.
  static constexpr FirstDataTest kFirstDataTestAnyPort = FirstDataTest{}.FirstBytes('<');
  // The stream ports, then any port.
  // A refusal gives way to the port table's guess of this name, which only
  // the well-known ports' rows see: they carry no test, the any-port row
  // does (a connection both match is tested by its port row's entry).
  static constexpr PortRule<XmppInspector> kPortRules[] = {
      {kTransportTcp, kClientPort},
      {kTransportTcp, kServerPort},
      {kTransportTcp, 0, {}, kPriorityDefault, &kFirstDataTestAnyPort},
  };
  // "<stream:stream" must lie within the first bytes of the direction.
  static constexpr uint64_t kHeaderWindow = 64;
  // Fewer bytes than this without "<stream:stream" may still grow into it.
  static constexpr uint64_t kHeaderWait = 50;
  // A stream header not ended by '>' within this many bytes ends the search.
  static constexpr uint64_t kMaxHeader = 4096;
  // Stanzas are parsed while they start within this stream offset, or for
  // the connection's life when attributes are wanted.
  static constexpr uint64_t kStanzaWindow = 1024;
  // The bytes below which a stanza is not looked at yet.
  static constexpr uint64_t kMinStanza = 10;
  // An element still open after this many kept bytes ends the inspection.
  static constexpr uint64_t kMaxStanza = 64 * 1024;

  XmppInspector() = default;
  ~XmppInspector() override;

  // The attributes, the domain store's event serialization and the
  // custom rule validator.
  static bool OnInitPlugin();
  // Creates the domain store and registers it for kXmppRulesEvent.
  bool OnInitThread();
  // Publishes the store (kModuleXmpp, kIfaceKeyValueRules) and the custom
  // rules (kModuleXmpp, kIfaceCustomClassify).
  bool RegisterInterfaces();
  // The SSL identifier and the attribute registrations, after the port
  // rules.
  void OnBind();
  // Undoes OnBind and RegisterInterfaces.
  void OnUnbind();

  // The stream-header check of the port rules.
  InspectFn Inspect;
  // One delivery of a recognised stream: the element at its first byte.
  InspectFn InspectStanza;
  // The client direction after "<proceed": the TLS inspector's.
  InspectFn InspectTls;

  // Parent of the domain rules' callbacks: no interfaces, no callbacks kept.
  int32_t GetProtocolId() override { return protocol_id(); }

  // ICustomClassify: "to=PATTERN" pushes the protocol, priority 1.
  int AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) override;
  int RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) override;

  // Subscription changes of one name; `slot` is the name's handle.
  static void OnAttributeChange(const char* name, int32_t old_id, int32_t new_id, void* slot);

  KeyValueRuleStore* store() const { return store_.get(); }
  int32_t handle(Row row) const { return handles_[row]; }
  int32_t subscribed() const { return subscribed_; }

  // A stanza whose content, addressing and inner texts are published alike
  // (message, presence).
  struct StanzaForm {
    struct Text {
      Literal open;  // "<body"
      Literal close;
      Row row;
    };
    Literal open;   // "<message"
    Literal close;  // "</message"
    Row content;    // the element's content; the next four rows its addressing
    Row last;       // the stanza's last row
    Text texts[2];
    uint32_t text_count;
  };

 private:
  // What a parse step found.
  enum Step { kParsed, kIncomplete };

  bool AttributesWanted(const lyx::intrusive_ptr<Conn>& conn) const;
  bool AnyHandle(Row first, Row last) const;
  uint32_t NotXmpp(lyx::intrusive_ptr<Conn>& conn);
  // Runs the domain rules that match the header's "to" on this packet.
  uint32_t HandOffDomain(FlowBuffer& b, const AttributeRead& to, PktInfo& packet, Tuple& tuple,
                         lyx::intrusive_ptr<Conn>& conn);
  void ArmStanza(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, uint8_t direction);
  uint32_t WaitForMore(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, FlowBuffer& b, uint32_t word);

  void Publish(Row row, FlowBuffer& b, Range value) const;
  void PublishNoValue(Row row) const;
  // The attribute `name` of `tag` as `row`, when `row` has a subscriber.
  void PublishAttribute(Row row, FlowBuffer& b, Range tag, Literal name) const;
  void PublishElementText(Row row, FlowBuffer& b, Range content, Literal open, Literal close) const;
  // "from", "to", "id", "type" of a start tag into four rows from `first`.
  void PublishAddressing(Row first, FlowBuffer& b, Range tag) const;
  void PublishStreamHeader(FlowBuffer& b, Range header) const;

  Step ParseStanza(const StanzaForm& form, FlowBuffer& b, uint64_t begin) const;
  Step ParseIq(FlowBuffer& b, uint64_t begin) const;
  void ParseFileOffer(FlowBuffer& b, Range content) const;
  Step ParseJingle(FlowBuffer& b, uint64_t begin) const;
  Step ParseStartTls(FlowBuffer& b, uint64_t begin) const;
  Step ParseRestartedHeader(FlowBuffer& b, uint64_t begin) const;

  lyx::intrusive_ptr<KeyValueRuleStore> store_;
  int32_t handles_[kRowCount] = {};
  int32_t subscribed_ = 0;
  // The tls plug-in's name, looked up at the bind.
  int32_t ssl_id_ = 0;
};

}  // namespace zorv::xmpp
