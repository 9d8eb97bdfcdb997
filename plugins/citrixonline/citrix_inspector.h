// The citrixonline plug-in's thread instance: names the provider's online
// meeting, webinar, training and remote-access services by HTTP Host and
// URL rules and TLS server names, the channel that opens with "JEDI re" on
// TCP 8200, 80, 443 and UDP 8200, and UDP sessions by their three-datagram
// token opening (one CitrixOnlineUdpDpi per candidate flow, citrix_udp.cpp).
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/first_data_test.h"
#include "framework/slow_inspector.h"

namespace zorv {

class FlowBuffer;

// The first datagram of a UDP session: 157 or 169 bytes from `start`, with
// bytes 17 and 18 zero.
bool IsCitrixOpening(const FlowBuffer& b, uint64_t start);

class CitrixOnlineInspector : public DeclaredPlugin<CitrixOnlineInspector, SlowInspector> {
 public:
  static constexpr const char* kProtocols[] = {"CTRXONLN", "CTRXJEDI", "GOTOMEET", "GOTOWBNR",
                                               "GOTOTRNG", "GOTOMYPC", "CTRXGOTO"};
  // Positions in kProtocols.
  enum Name : uint32_t { kOnline, kJedi, kMeeting, kWebinar, kTraining, kMyPc, kGoto };

  // The connections' chains go with the instance.
  void OnUnbind() { ForgetConnections(); }

  // SlowInspector: a UDP flow whose first datagram is the opening.
  bool Accept(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  void CreateInspectors(InspectorChain& chain) override;

  // Rule members.
  InspectFn PushProtocol;
  InspectFn PushMeeting;
  InspectFn PushTraining;
  InspectFn PushWebinar;
  InspectFn PushMyPc;
  InspectFn PushOnlineGoto;
  // The "JEDI re" greeting at the start of the packet's direction.
  InspectFn InspectJedi;

  // The greeting on TCP 8200, UDP 8200, TCP 80 and 443; every UDP flow
  // goes to the opening test (SlowInspector's Inspect).
  // Accept admits only an opening datagram of 157 or 169 bytes.
  static constexpr FirstDataTest kFirstDataTest = FirstDataTest::Sizes(157, 169);
  static constexpr PortRule<CitrixOnlineInspector> kPortRules[] = {
      {kTransportTcp, 8200, PortCall<&CitrixOnlineInspector::InspectJedi>},
      {kTransportUdp, 8200, PortCall<&CitrixOnlineInspector::InspectJedi>},
      {kTransportTcp, 80, PortCall<&CitrixOnlineInspector::InspectJedi>},
      {kTransportTcp, 443, PortCall<&CitrixOnlineInspector::InspectJedi>},
      {kTransportUdp, 0},
  };
  // The web and TLS rules, in the order they are added.
  static const ServiceRule<CitrixOnlineInspector> kServiceRules[];

  int32_t online_id() const { return protocol_id(kOnline); }
  int32_t jedi_id() const { return protocol_id(kJedi); }
  int32_t goto_id() const { return protocol_id(kGoto); }

 private:
  void Push(lyx::intrusive_ptr<Conn>& conn, Name name);
};

// A UDP flow's opening: the opener's first datagram, an answer whose bytes
// 2..16 are a token, and the opener's second datagram repeating the token.
class CitrixOnlineUdpDpi : public Inspector {
 public:
  static constexpr uint64_t kTokenOffset = 2;
  static constexpr uint64_t kTokenLength = 15;

  CitrixOnlineUdpDpi(int32_t online_id, int32_t goto_id) : online_id_(online_id), goto_id_(goto_id) {}
  InspectFn Inspect;

 private:
  uint8_t token_[kTokenLength] = {};
  int32_t online_id_;
  int32_t goto_id_;
  bool token_set_ = false;
};

}  // namespace zorv
