#include "ftp_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/app_stack.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_helpers.h"
#include "zorv/future_flow.h"
#include "framework/learnt_address.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "framework/rule_helpers.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/module_ids.h"

namespace zorv {

bool FtpInspector::OnInitPlugin() {
  return DistributedSyncEvent::RegisterSyncSerialization(kDataChannelEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints) &&
         AttributeMgr::Create(kCommandFamily, &IsCommandAttributeName) && AttributeMgr::Create(kCommand) &&
         AttributeMgr::Create(kFilename) && AttributeMgr::Create(kReply);
}

void FtpInspector::OnBind() {
  if (!PublishedIpPortRules())
    ZORV_LOG_WARNING(ZORV_PLACE("FtpInspector::Initialize"), "Unable to get IpPortRulestore");
  AttributeMgr::Register(kCommandFamily, &command_attrs_);
  AttributeMgr::Register(kCommand, &command_attr_);
  AttributeMgr::Register(kFilename, &filename_attr_);
  AttributeMgr::Register(kReply, &reply_attr_);
}

void FtpInspector::OnUnbind() {
  for (const char* name : {kCommandFamily, kCommand, kFilename, kReply}) AttributeMgr::Unregister(name);
  command_attr_ = filename_attr_ = reply_attr_ = 0;
}

uint32_t FtpInspector::Fail(lyx::intrusive_ptr<Conn>& conn) {
  conn->app_stack.ResetCurrent(protocol_id(kFtp));
  return kNoMatch;
}

uint32_t FtpInspector::InspectGreeting(FlowBuffer& b) {
  const uint64_t begin = b.Begin();
  uint16_t code = 0;
  if (!ParseFlowUInt16(b, 10, begin, begin + 3, &code, 65535)) return kNoMatch;
  const uint8_t after = b.At(begin + 3);
  if (after != ' ' && after != '-') return kNoMatch;
  return code == 220 || code == 120 ? kMoreData : kNoMatch;
}

uint32_t FtpInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint8_t d = conn->GetDirection() & 1;
  if (d == 1) {
    // The server speaks first: its greeting, then the client's command.
    if (conn->buffers[0].PacketCount() != 0) return kNoMatch;
    if (b.read_position >= 4) return kMoreData;
    if (b.Size() < 4) {
      b.Sync();
      return kMoreData;
    }
    return InspectGreeting(b) == kMoreData ? kMoreData : Fail(conn);
  }
  if (conn->OtherBuffer().End() < 4) return Fail(conn);
  if (b.Size() < 4) {
    b.Sync();
    return kMoreData;
  }
  if (!IsFtpCommand(b, b.Begin())) return Fail(conn);
  PushTwoProtocols(conn, protocol_id(kFtp), protocol_id(kControl));
  const uint32_t follow = (conn->flags >> 16) & (kKeepFollow | kKeepAttributes);
  if (follow == 0 || !parent) return kDone;
  DispatchCommands(b, b.Begin(), b.End());
  const InspectorCallback control = InspectorCallback::Bind<&FtpInspector::InspectControl>(this);
  parent->AddCallback(conn, d, control, Inspector::Data);
  parent->AddCallback(conn, d ^ 1, control, Inspector::Data);
  return follow;
}

uint32_t FtpInspector::ClassifyDataChannel(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushTwoProtocols(conn, protocol_id(kFtp), protocol_id(kData));
  return kDone;
}

void FtpInspector::Announce(const IpAddr& from, const IpAddr& address, uint16_t port, bool v6) {
  // 0.0.0.0 or port 0 would be a wildcard rule: nothing is learnt.
  if (!IsLearnableDataEndpoint(address, port)) return;
  PostDataChannel(address, port);
  Tuple expected;
  expected.src = from;
  expected.dst = address;
  expected.sport = 0;
  expected.dport = port;
  expected.proto = kTransportTcp;
  expected.v6 = v6;
  FutureFlow::Dispatch(expected, protocol_id(kControl), protocol_id(kData),
                       InspectorCallback::Bind<&FtpInspector::ClassifyDataChannel>(this), kDataChannelSeconds);
}

void FtpInspector::PostDataChannel(const IpAddr& address, uint16_t port) {
  Endpoint endpoint;
  endpoint.address = address;
  endpoint.port = port;
  endpoint.transport = 0;
  PostSyncEvent(kDataChannelEvent, &endpoint, sizeof endpoint);
}

void FtpInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules || !payload || size != sizeof(Endpoint)) return;
  Endpoint endpoint;
  murb_memcpy(&endpoint, payload, sizeof endpoint);
  if (!IsLearnableDataEndpoint(endpoint.address, endpoint.port)) return;
  AddLearntRule(rules, kTransportTcp, InspectorCallback::Bind<&FtpInspector::ClassifyDataChannel>(this),
                endpoint.address, endpoint.port, kDataChannelEvent, kDataChannelSeconds, kExpirySingleUse);
}

}  // namespace zorv
