#include "citrix_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr char kGreeting[] = "JEDI re";
constexpr uint64_t kGreetingLength = sizeof kGreeting - 1;

using C = CitrixOnlineInspector;

}  // namespace

// The meeting, webinar and training services with their join sites, the
// provider's corporate and content-delivery domains, and the
// remote-access service.
const ServiceRule<CitrixOnlineInspector> CitrixOnlineInspector::kServiceRules[] = {
    {StoreHttp | AlsoSubdomains, "Host", "gotomeeting.com", ServiceCall<&C::PushMeeting>},
    {StoreHttp, "Host", "joingotomeeting.com", ServiceCall<&C::PushMeeting>},
    {StoreHttp | AlsoSubdomains, "Host", "gotowebinar.com", ServiceCall<&C::PushWebinar>},
    {StoreHttp, "Host", "joinwebinar.com", ServiceCall<&C::PushWebinar>},
    {StoreHttp | AlsoSubdomains, "Host", "gototraining.com", ServiceCall<&C::PushTraining>},
    {StoreHttp, "Host", "*.citrixonline.com", ServiceCall<&C::PushProtocol>},
    {StoreHttp, "Host", "*.citrixonlinecdn.com", ServiceCall<&C::PushProtocol>},
    {StoreHttp | AlsoSubdomains, "Host", "gotomypc.com", ServiceCall<&C::PushMyPc>},
    {StoreHttp, "GET", "/Jedi?request=*", ServiceCall<&C::PushOnlineGoto>},
    {StoreHttp, "GET", "/jedi?request=*", ServiceCall<&C::PushOnlineGoto>},
    {StoreTls, "Host", "*.gotomeeting.com", ServiceCall<&C::PushMeeting>},
    {StoreTls, "Host", "*.gotowebinar.com", ServiceCall<&C::PushWebinar>},
    {StoreTls, "Host", "*.gototraining.com", ServiceCall<&C::PushTraining>},
    {StoreTls, "Host", "*.gotomypc.com", ServiceCall<&C::PushMyPc>},
    {StoreTls, "Host", "*.citrixonline.com", ServiceCall<&C::PushOnlineGoto>},
    {StoreTls, "Host", "*.citrixonlinecdn.com", ServiceCall<&C::PushOnlineGoto>},
    ServiceRuleEnd<CitrixOnlineInspector>(),
};

bool CitrixOnlineInspector::Accept(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return false;
  const FlowBuffer& b = conn->DirectionBuffer();
  return IsCitrixOpening(b, b.read_position);
}

void CitrixOnlineInspector::CreateInspectors(InspectorChain& chain) {
  lyx::intrusive_ptr<CitrixOnlineUdpDpi> dpi(new (kLocalPool)
                                                 CitrixOnlineUdpDpi(protocol_id(kOnline), protocol_id(kGoto)));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  chain.push_back(PrioritizedCallback(InspectorCallback(dpi.get()), 0));
}

void CitrixOnlineInspector::Push(lyx::intrusive_ptr<Conn>& conn, Name name) {
  PushProtocolAlways(conn, protocol_id(name));
}

uint32_t CitrixOnlineInspector::PushProtocol(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  Push(conn, kOnline);
  return kDone;
}
uint32_t CitrixOnlineInspector::PushMeeting(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  Push(conn, kMeeting);
  return kDone;
}
uint32_t CitrixOnlineInspector::PushTraining(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  Push(conn, kTraining);
  return kDone;
}
uint32_t CitrixOnlineInspector::PushWebinar(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  Push(conn, kWebinar);
  return kDone;
}
uint32_t CitrixOnlineInspector::PushMyPc(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  Push(conn, kMyPc);
  return kDone;
}
uint32_t CitrixOnlineInspector::PushOnlineGoto(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  Push(conn, kOnline);
  Push(conn, kGoto);
  return kDone;
}

uint32_t CitrixOnlineInspector::InspectJedi(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  // Nothing contiguous yet (the first segment is missing) compares equal:
  // the test waits for the bytes, as for a greeting cut short.
  const uint64_t n = b.Size();
  const uint64_t compared = n < kGreetingLength ? n : kGreetingLength;
  if (b.Compare(b.Begin(), kGreeting, compared) != 0) {
    conn->app_stack.ResetCurrent(protocol_id(kJedi));
    return kNoMatch;
  }
  if (n < kGreetingLength) {
    b.Sync();
    return kMoreData;
  }
  if (conn->app_stack.Top() == protocol_id(kJedi)) return kDone;
  Push(conn, kJedi);
  Push(conn, kGoto);
  return kDone;
}

}  // namespace zorv
