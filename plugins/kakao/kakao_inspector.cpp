#include "kakao_inspector.h"

#include "zorv/app_stack.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "zorv/types.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

IpPortRuleStore* MediaRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleRtp, kIfaceIpPortRules); }

// The unread data of the packet's direction.
uint64_t UnreadStart(const FlowBuffer& b) {
  return b.read_position < b.Begin() || b.read_position > b.End() ? b.Begin() : b.read_position;
}

}  // namespace

bool KakaoInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kServerEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints) &&
         DistributedSyncEvent::RegisterSyncSerialization(kMediaEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

uint32_t KakaoInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const KakaoMethod method = ReadKakaoMethod(b, UnreadStart(b));
  if (method == KakaoMethod::None) {
    conn->app_stack.ResetCurrent(protocol_id(kKakao));
    return kNoMatch;
  }
  conn->app_stack.PushUnlessTop(protocol_id(kKakao));
  // NETTEST answers nothing worth reading.
  if (method == KakaoMethod::Nettest || !(conn->flags & ConnFlags::Follow) || !parent) return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback::Bind<&KakaoInspector::OnCheckinReply>(this),
                      Inspector::Data);
  return kKeepFollow;
}

uint32_t KakaoInspector::OnCheckinReply(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  const FlowBuffer& b = conn->DirectionBuffer();
  Endpoint server;
  if (ReadCheckinServer(b, UnreadStart(b), &server)) PostSyncEvent(kServerEvent, &server, sizeof server);
  return kDone;
}

uint32_t KakaoInspector::PushKakao(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (conn) conn->app_stack.PushUnlessTop(protocol_id(kKakao));
  return kDone;
}

uint32_t KakaoInspector::PushYahooThenKakao(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->app_stack.Top() == protocol_id(kKakao)) return kDone;
  conn->app_stack.Push(protocol_id(kYahoo), true);
  conn->app_stack.Push(protocol_id(kKakao), true);
  return kDone;
}

uint32_t KakaoInspector::PushKakaoVoice(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  // The voice label behind KAKAO is the top after the first push: a second
  // match adds no second pair.
  if (!conn || conn->app_stack.Top() == protocol_id(kKakao) || conn->app_stack.Top() == protocol_id(kKakaoVoice))
    return kDone;
  conn->app_stack.Push(protocol_id(kKakao), true);
  conn->app_stack.Push(protocol_id(kKakaoVoice), false);
  return kDone;
}

uint32_t KakaoInspector::AnnounceClient(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  Endpoint client;
  client.address = conn->GetDirection() == 0 ? tuple.src : tuple.dst;
  client.port = 0;  // any port of the client
  client.transport = kTransportUdp;
  if (!client.address.IsUnspecified()) PostSyncEvent(kMediaEvent, &client, sizeof client);
  return PushKakao(parent, packet, tuple, conn);
}

void KakaoInspector::AddServerRule(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules || !payload) return;
  // Only whole records; an endpoint that would read as "any" is refused.
  const auto* endpoints = static_cast<const Endpoint*>(payload);
  for (uint32_t i = 0; i < size / sizeof(Endpoint); ++i)
    AddLearntRule(rules, endpoints[i].transport, InspectorCallback::Bind<&KakaoInspector::PushKakao>(this),
                  endpoints[i].address, endpoints[i].port, kServerEvent, kLearntSeconds, kExpirySingleUse);
}

void KakaoInspector::AddMediaRule(const void* payload, uint32_t size) {
  IpPortRuleStore* media = MediaRules();
  if (!media || !payload) return;
  const auto* endpoints = static_cast<const Endpoint*>(payload);
  for (uint32_t i = 0; i < size / sizeof(Endpoint); ++i) {
    // Any port of one real address: never the unspecified one, which would
    // make every media flow Kakao voice.
    IpAddr first = endpoints[i].address;
    IpAddr last = endpoints[i].address;
    uint8_t transport = endpoints[i].transport;
    uint16_t any_port = 0;
    uint16_t any_port_last = 0;
    if (first.IsUnspecified() || transport == 0) continue;
    media->AddRule(transport, InspectorCallback::Bind<&KakaoInspector::PushKakaoVoice>(this), any_port, any_port_last,
                   first, last, kMediaEvent, kLearntSeconds, kExpirySingleUse, kPriorityDefault);
  }
}

}  // namespace zorv
