#include "citrix_inspector.h"

#include "citrix_priority_monitor.h"
#include "ica_file_reader.h"
#include "title_event.h"
#include "framework/module_ids.h"
#include "framework/web/web_dpi.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/parent_dpi.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"

namespace zorv::citrix {

namespace {

using C = CitrixInspector;
constexpr auto kWeb = ServiceCall<&C::ClassifyWeb>;

constexpr uint8_t kIcaOpening[] = {0x7F, 0x7F, 'I', 'C', 'A'};
constexpr uint8_t kCgpOpening[] = {0x1A, 'C', 'G', 'P', '/', '0', '1'};
// The odd bytes of "CITRIX" in UTF-16LE after its first letter.
constexpr char kImaName[] = "CITRIX";
constexpr uint64_t kImaNameLength = sizeof kImaName - 1;
constexpr uint64_t kUtf16Step = 2;

constexpr char kIcaType[] = "application/x-ica";
constexpr uint64_t kIcaTypeLength = sizeof kIcaType - 1;
constexpr char kRadeType[] = "application/x-ctxrade";
constexpr uint64_t kRadeTypeLength = sizeof kRadeType - 1;

uint64_t Min(uint64_t a, uint64_t b) { return a < b ? a : b; }

IWebParent* WebOf(ParentDpi* parent) {
  return parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
}

bool WantsMetadata(const Conn& conn) { return (conn.flags & ConnFlags::Metadata) != 0; }

// Whether the value opens with the type (any case).
bool OpensWith(const FlowString& value, const char* type, uint64_t length) {
  return value.buffer && value.length >= length && value.buffer->CaseCompare(value.start, type, length) == 0;
}

}  // namespace

// The front end's request paths (Program Neighborhood Agent and XenApp
// services sites) and the launcher's User-Agent.
const ServiceRule<CitrixInspector> CitrixInspector::kServiceRules[] = {
    {StoreHttp, "POST", "/Citrix/PNAgent*", kWeb},
    {StoreHttp, "POST", "/Citrix/XenApp*", kWeb},
    {StoreHttp, "GET", "/Citrix/PNAgent*", kWeb},
    {StoreHttp, "GET", "/Citrix/XenApp*", kWeb},
    {StoreHttp, "User-Agent", "*PNAMain.exe", kWeb},
    ServiceRuleEnd<CitrixInspector>(),
};

AddressPair AddressesOf(const Tuple& tuple, Conn& conn) {
  if ((conn.GetDirection() & 1) == 0) return AddressPair{tuple.src, tuple.dst};
  return AddressPair{tuple.dst, tuple.src};
}

bool CitrixInspector::OnInitPlugin() {
  return AttributeMgr::Create(kPriorityAttribute) && AttributeMgr::Create(kTitleAttribute) &&
         DistributedSyncEvent::RegisterSyncSerialization(kCitrixTitleEvent, &TitleEventSize, &SerializeTitleEvent,
                                                         &TitleEventSize, &DeserializeTitleEvent);
}

void CitrixInspector::OnBind() {
  AttributeMgr::Register(kPriorityAttribute, &priority_id_);
  AttributeMgr::Register(kTitleAttribute, &title_id_);
}

void CitrixInspector::OnUnbind() {
  AttributeMgr::Unregister(kPriorityAttribute);
  AttributeMgr::Unregister(kTitleAttribute);
  priority_id_ = 0;
  title_id_ = 0;
}

uint32_t CitrixInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t n = b.Size();
  // Only the stream's own first bytes can open it.
  if (b.Begin() != 0 || n == 0) return Refuse(*conn, kIca);
  if (b.Compare(0, kIcaOpening, Min(sizeof kIcaOpening, n)) == 0) {
    if (n >= sizeof kIcaOpening) return ClassifyIca(parent, packet, tuple, conn);
    return b.Sync() ? kMoreData : kNoMatch;
  }
  if (b.Compare(0, kCgpOpening, Min(sizeof kCgpOpening, n)) == 0) {
    if (n < sizeof kCgpOpening) return b.Sync() ? kMoreData : kNoMatch;
    conn->app_stack.Push(protocol_id(kCgp), true);
    return kDone;
  }
  if (n != kImaRecord || b.At(kImaNameOffset) != static_cast<uint8_t>(kImaName[0])) return Refuse(*conn, kIca);
  for (uint64_t i = 1; i < kImaNameLength; ++i)
    if (b.At(kImaNameOffset + i * kUtf16Step) != static_cast<uint8_t>(kImaName[i])) return kNoMatch;
  return ClassifyIma(*conn);
}

uint32_t CitrixInspector::ClassifyIma(Conn& conn) {
  conn.app_stack.Push(protocol_id(kIma), true);
  return kDone;
}

uint32_t CitrixInspector::ClassifyIca(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  conn->app_stack.Push(protocol_id(kIca), true);
  if (!WantsMetadata(*conn)) return kDone;
  uint32_t titles = kDone;
  uint32_t priorities = kDone;
  if (title_id_ != 0) {
    const AddressPair pair = AddressesOf(tuple, *conn);
    const lyx::string title = titles_.Find(pair.client, pair.server, now());
    if (!title.empty()) AttributeMgr::Dispatch(title_id_, title.c_str(), title.size(), 0, 0);
    titles = kKeepAttributes;
  }
  if (priority_id_ != 0) {
    lyx::intrusive_ptr<CitrixPriorityMonitor> monitor(new (kLocalPool) CitrixPriorityMonitor());
    if (!monitor)
      ThrowError(kErrorNoMemory);
    else
      priorities = monitor->Inspect(parent, packet, tuple, conn);
  }
  return titles == kKeepAttributes || priorities == kKeepAttributes ? kKeepAttributes : kDone;
}

uint32_t CitrixInspector::ClassifyWeb(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  conn->app_stack.PushUnlessTop(protocol_id(kIca));
  return WatchWebTransaction(parent, packet, tuple, conn);
}

uint32_t CitrixInspector::WatchWebTransaction(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || title_id_ == 0 || !WantsMetadata(*conn)) return kDone;
  IWebParent* web = WebOf(parent);
  if (!web) return kDone;
  const uint8_t d = conn->GetDirection() & 1;
  if (web->IsResponse(d) == 0)
    parent->AddCallback(conn, d ^ 1, InspectorCallback::Bind<&CitrixInspector::CheckIcaContentType>(this),
                        Inspector::Data);
  parent->AddCallback(conn, d, InspectorCallback::Bind<&CitrixInspector::WatchWebTransaction>(this),
                      Inspector::Connection);
  return kKeepAttributes;
}

uint32_t CitrixInspector::CheckIcaContentType(ParentDpi* parent, PktInfo&, Tuple& tuple,
                                              lyx::intrusive_ptr<Conn>& conn) {
  IWebParent* web = WebOf(parent);
  if (!conn || !web || !WantsMetadata(*conn)) return kDone;
  FlowString type;
  if (!web->GetHeader("content-type", type) || type.length == 0) return kKeepAttributes;
  if (!OpensWith(type, kIcaType, kIcaTypeLength) && !OpensWith(type, kRadeType, kRadeTypeLength))
    return kKeepAttributes;
  const AddressPair pair = AddressesOf(tuple, *conn);
  lyx::intrusive_ptr<IcaFileReader> reader(new (kLocalPool) IcaFileReader(this, pair.client, pair.server));
  if (!reader) {
    ThrowError(kErrorNoMemory);
    return kKeepAttributes;
  }
  reader->WatchBody(parent, conn);
  return kKeepAttributes;
}

void CitrixInspector::ReportTitle(const IpAddr& client, const IpAddr& server, const char* title, uint64_t length) {
  AttributeMgr::Dispatch(title_id_, title, length, 0, 0);
  if (length == 0) return;
  uint8_t payload[kMaxTitleEvent];
  const uint32_t size = WriteTitleEvent(client, server, title, length, payload);
  if (size != 0) PostSyncEvent(kCitrixTitleEvent, payload, size);
}

void CitrixInspector::OnTitleEvent(const void* payload, uint32_t size) {
  TitleEvent event;
  if (!ReadTitleEvent(payload, size, &event)) return;
  titles_.Store(event.client, event.server, event.title, event.length, now());
}

}  // namespace zorv::citrix
