// The rtmp plug-in's main class: recognises RTMP by its handshake on any
// TCP port (1935 first) and RTMPT by its Content-Type, reads the client's
// connect command and offers its swfUrl and pageUrl to the RTMP rule store
// (kModuleRtmp, kIfaceKeyValueRules) as "script" and "referer" (also the
// attributes "rtmp.script" and "rtmp.referer"), keeps the host-pair registry
// (kModuleRtmp, kIfaceHostPairs) and takes the "customrule.RTMP" items
// (kModuleRtmp, kIfaceCustomClassify).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/module_ids.h"
#include "framework/rtmp/host_pairs.h"
#include "host_pair_table.h"
#include "rtmp_ids.h"
#include "zorv/app_pusher.h"
#include "zorv/interfaces.h"
#include "zorv/key_value_rule_store.h"

namespace zorv {

class RtmpInspector : public DeclaredPlugin<RtmpInspector>, public IRegisterHostPair, public ICustomClassify {
 public:
  static constexpr const char* kCustomRuleKey = "customrule.RTMP";
  static constexpr const char* kScriptAttribute = "rtmp.script";
  static constexpr const char* kRefererAttribute = "rtmp.referer";
  static constexpr uint16_t kRtmpPort = 1935;
  static constexpr const char* kProtocols[] = {"RTMP"};
  static constexpr uint32_t kModule = kModuleRtmp;
  static constexpr const char* kModuleName = "RTMP";
  // The rule store's event, whose handler is the store.
  static constexpr SyncEventId kClaimedEvents[] = {kRtmpRulesEvent};
  // Each direction's first byte is the version: 3, 6, 8, 9 or 10.
  static constexpr FirstDataTest kFirstDataTestAnyPort = FirstDataTest{}.FirstBytes(3, 6, 8, 9, 10);
  // Port 1935 first, then any port.
  // A refusal gives way to the port table's guess of this name, which only
  // the well-known ports' rows see: they carry no test, the any-port row
  // does (a connection both match is tested by its port row's entry).
  static constexpr PortRule<RtmpInspector> kPortRules[] = {
      {kTransportTcp, kRtmpPort},
      {kTransportTcp, 0, {}, kPriorityDefault, &kFirstDataTestAnyPort},
  };

  // What a followed connection waits for after the handshake.
  enum class Step { Watch, FindConnect, ReadCommand };

  // The rule event's serialisers, the custom rule validator, the two
  // attributes.
  static bool OnInitPlugin();
  // The thread's rule store.
  bool OnInitThread();
  bool RegisterInterfaces();
  // Subscribes to the two attributes (after the rules).
  void OnBind();
  // Withdraws what RegisterInterfaces published and the subscriptions.
  void OnUnbind();
  ~RtmpInspector() override;

  // The handshake; the member of the two port rules.
  InspectFn Inspect;
  // The member of the "Content-Type" rule: RTMP tunnelled through HTTP.
  InspectFn PushRtmp;

  // RTMP tunnelled through HTTP, in the HTTP header rule store.
  static constexpr ServiceRule<RtmpInspector> kServiceRules[] = {
      {StoreHttp, "Content-Type", "application/x-fcs", ServiceCall<&RtmpInspector::PushRtmp>},
      ServiceRuleEnd<RtmpInspector>(),
  };

  // After the handshake, on every packet of the connection.
  uint32_t FollowSession(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, Step step);
  template <Step S>
  uint32_t Continue(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
    return FollowSession(parent, packet, tuple, conn, S);
  }

  // IRegisterHostPair.
  bool Register(const IpAddr& client, const IpAddr& server, int32_t protocol_id) override;
  // ICustomClassify: "script=PATTERN" or "referer=PATTERN".
  int AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) override;
  int RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) override;

  int32_t ProtocolId() const { return protocol_id(); }
  KeyValueRuleStore* rule_store() const { return rule_store_.get(); }
  HostPairTable& host_pairs() { return host_pairs_; }

 private:
  // The connect command's body of `length` bytes at `body` in the client's
  // buffer: attributes, then the store's rules; whether a rule named the
  // connection (its top is no longer RTMP).
  bool ParseConnect(FlowBuffer& b, uint64_t body, uint64_t length, ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                    lyx::intrusive_ptr<Conn>& conn);
  // One property of the body: dispatched and offered under `key`.
  void OfferProperty(FlowBuffer& b, uint64_t body, uint64_t length, const char* name, int32_t attribute,
                     const char* key, InspectorChain& chain);
  uint32_t GiveUp(lyx::intrusive_ptr<Conn>& conn);

  HostPairTable host_pairs_;
  lyx::intrusive_ptr<KeyValueRuleStore> rule_store_;
  int32_t script_attribute_ = 0;
  int32_t referer_attribute_ = 0;
};

}  // namespace zorv
