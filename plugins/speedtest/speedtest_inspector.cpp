#include "speedtest_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

using S = SpeedtestInspector;
constexpr ServiceCallback<S> kPush = ServiceCall<&S::PushSpeedtest>;
constexpr ServiceCallback<S> kCheck = ServiceCall<&S::CheckRequest>;
constexpr char kFormType[] = "application/x-www-form-urlencoded";
constexpr uint64_t kFormTypeLength = sizeof kFormType - 1;

// The result fields in the order they are read, with their attributes.
struct Field {
  const char* name;
  uint64_t length;
  int32_t SpeedtestInspector::*attribute;
};

}  // namespace

// The service's domain is speedtest.net, its site https://www.speedtest.net.
const ServiceRule<SpeedtestInspector> SpeedtestInspector::kServiceRules[] = {
    {StoreHttp, "GET", "/speedtest/*", kPush, kPriorityWeak},
    {StoreHttp, "Referer", "https://www.speedtest.net*", kPush, kPriorityWeak},
    {StoreHttp, "Location", "https://www.speedtest.net*", kPush, kPriorityWeak},
    {StoreHttp, "Host", "*.speedtest.net", kCheck},
    {StoreHttp, "Host", "speedtest.net", kCheck},
    {StoreHttp, "User-Agent", "Speedtest*", kCheck, kPriorityWeak},
    {StoreHttp, "User-Agent", "AndroidSpeedtest*", kCheck, kPriorityWeak},
    {StoreHttp, "X-Requested-With", "*.speedtest", kCheck, kPriorityWeak},
    {StoreTls, "Host", "*.speedtest.net", kPush},
    ServiceRuleEnd<SpeedtestInspector>(),
};

bool SpeedtestInspector::OnInitPlugin() {
  return AttributeMgr::Create("speedtest.download") && AttributeMgr::Create("speedtest.upload") &&
         AttributeMgr::Create("speedtest.latency");
}

void SpeedtestInspector::OnBind() {
  AttributeMgr::Register("speedtest.download", &download_attr_);
  AttributeMgr::Register("speedtest.upload", &upload_attr_);
  AttributeMgr::Register("speedtest.latency", &latency_attr_);
}

void SpeedtestInspector::OnUnbind() {
  for (const char* name : {"speedtest.download", "speedtest.upload", "speedtest.latency"})
    AttributeMgr::Unregister(name);
  download_attr_ = upload_attr_ = latency_attr_ = 0;
}

bool SpeedtestInspector::AttributesWanted(const Conn& conn) const {
  return (conn.flags & ConnFlags::Metadata) && (download_attr_ || upload_attr_ || latency_attr_);
}

uint32_t SpeedtestInspector::PushSpeedtest(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  PushProtocolUnlessTop(conn, protocol_id());
  return kDone;
}

uint32_t SpeedtestInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  const uint64_t length = b.End() - p;
  const uint64_t packets = conn->buffers[0].PacketCount() + conn->buffers[1].PacketCount();
  const uint8_t d = conn->GetDirection() & 1;
  if (d == 0 && packets == 1 && length == 3 && b.Compare(p, "HI", 2) == 0) return kMoreData;
  if (d == 1 && packets == 2 && length == 24 && b.Compare(p, "HELLO", 5) == 0) {
    PushProtocolUnlessTop(conn, protocol_id());
    return kDone;
  }
  return kNoMatch;
}

uint32_t SpeedtestInspector::CheckRequest(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  IWebParent* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  PushProtocolUnlessTop(conn, protocol_id());
  if (!AttributesWanted(*conn) || !parent) return kDone;
  FlowString method, type;
  const bool form = web && web->GetMethod(method) && method.length >= 4 && method.Compare(0, "POST", 4) == 0 &&
                    web->GetHeader("Content-Type", type) && type.length >= kFormTypeLength &&
                    type.Compare(0, kFormType, kFormTypeLength) == 0;
  if (form)
    parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback::Bind<&S::ParseResults>(this),
                        Inspector::DataAfterSync);
  else
    parent->AddCallback(conn, conn->GetDirection() & 1, InspectorCallback::Bind<&S::CheckRequest>(this),
                        Inspector::Connection);
  return kKeepAttributes;
}

FormValue FindFormValue(const FlowBuffer& b, uint64_t from, uint64_t to, const char* name, uint64_t name_length) {
  FormValue v;
  const uint64_t at = b.Find(from, name, name_length, to);
  if (at >= to || at + name_length > to) return v;
  const uint64_t start = at + name_length;
  const uint64_t amp = b.Find(start, static_cast<uint8_t>('&'), to);
  if (amp >= to) return v;
  v.found = true;
  v.start = start;
  v.length = amp - start;
  return v;
}

uint32_t SpeedtestInspector::ParseResults(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !parent) return kDone;
  static const Field kFields[] = {{"download=", 9, &S::download_attr_},
                                  {"upload=", 7, &S::upload_attr_},
                                  {"ping=", 5, &S::latency_attr_}};
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t c = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  const uint64_t end = b.End();
  FormValue values[3];
  bool complete = true;
  for (int i = 0; i < 3; ++i) {
    if (this->*kFields[i].attribute == 0) continue;
    values[i] = FindFormValue(b, c, end, kFields[i].name, kFields[i].length);
    complete = complete && values[i].found;
  }
  if (complete) {
    for (int i = 0; i < 3; ++i)
      if (values[i].found)
        AttributeMgr::Dispatch(this->*kFields[i].attribute, FlowString(&b, values[i].start, values[i].length), 0, 0);
    return kDone;
  }
  if (!(conn->flags & ConnFlags::Metadata)) return kDone;
  const uint8_t d = conn->GetDirection() & 1;
  if (end - c < kMaxWaitedBody && b.Sync()) {
    parent->AddCallback(conn, d, InspectorCallback::Bind<&S::ParseResults>(this), Inspector::Data);
  } else {
    // Abandoned: the next request is looked at again.
    parent->AddCallback(conn, d, InspectorCallback::Bind<&S::CheckRequest>(this), Inspector::Connection);
  }
  return kKeepAttributes;
}

}  // namespace zorv
