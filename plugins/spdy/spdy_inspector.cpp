#include "spdy_inspector.h"

#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/memtag_guard.h"
#include "framework/tls/register_tls_event.h"
#include "framework/tls/tls_parent.h"
#include "framework/module_ids.h"

namespace zorv {
namespace spdy {

namespace {

constexpr const char* kRequestNames = "spdy.request.header.";
constexpr const char* kRequestHeader = "spdy.request.header";
constexpr const char* kRequestBody = "spdy.request.body";
constexpr const char* kResponseNames = "spdy.response.header.";
constexpr const char* kResponseHeader = "spdy.response.header";
constexpr const char* kResponseBody = "spdy.response.body";

constexpr const char* kSpdyAlpn = "spdy/*";
constexpr const char* kDraftAlpn[] = {"HTTP-draft-*", "http-draft-*"};

InspectorCallback SpdyAlpnRule(SpdyInspector* self) { return InspectorCallback::Bind<&SpdyInspector::OnSpdyAlpn>(self); }
InspectorCallback DraftAlpnRule(SpdyInspector* self) {
  return InspectorCallback::Bind<&SpdyInspector::OnHttpDraftAlpn>(self);
}

tls::IRegisterTlsEvent* TlsRuleRegistry() { return InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules); }

}  // namespace

SpdyInspector::~SpdyInspector() { http_rules_.reset(); }

void SpdyInspector::OnBind() {
  if (tls::IRegisterTlsEvent* tls = TlsRuleRegistry()) {
    tls->AddAlpnRule(kSpdyAlpn, SpdyAlpnRule(this), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
    for (const char* pattern : kDraftAlpn)
      tls->AddAlpnRule(pattern, DraftAlpnRule(this), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
  }
  if (KeyValueRuleStore* store = InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules))
    http_rules_ = store;
  RegisterAttributes();
}

void SpdyInspector::OnUnbind() {
  // Fetched again: a store whose plug-in ended its thread first is gone.
  if (tls::IRegisterTlsEvent* tls = TlsRuleRegistry()) {
    tls->RemoveAlpnRule(kSpdyAlpn, SpdyAlpnRule(this));
    for (const char* pattern : kDraftAlpn) tls->RemoveAlpnRule(pattern, DraftAlpnRule(this));
  }
  http_rules_.reset();
  UnregisterAttributes();
}

void SpdyInspector::RegisterAttributes() {
  AttributeMgr::Register(kRequestNames, &attributes_.request_names);
  AttributeMgr::Register(kRequestHeader, &attributes_.request_header);
  AttributeMgr::Register(kRequestBody, &attributes_.request_body);
  AttributeMgr::Register(kResponseNames, &attributes_.response_names);
  AttributeMgr::Register(kResponseHeader, &attributes_.response_header);
  AttributeMgr::Register(kResponseBody, &attributes_.response_body);
}

void SpdyInspector::UnregisterAttributes() {
  for (const char* name : {kRequestNames, kRequestHeader, kRequestBody, kResponseNames, kResponseHeader, kResponseBody})
    AttributeMgr::Unregister(name);
  attributes_.request_header = attributes_.request_body = 0;
  attributes_.response_header = attributes_.response_body = 0;
}

uint32_t SpdyInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t SpdyInspector::DetectSpdy(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  MemTagGuard tag(MemTagGuard::kSubTag, kMemTag);
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  if (b.Size() < 8) {
    b.Sync();
    return kMoreData;
  }
  const uint64_t at = b.Begin();
  const uint16_t version = b.GetUInt16(at) & 0x7FFF;
  if (!(b.At(at) & 0x80) || (version != 2 && version != 3) || b.GetUInt16(at + 2) != SpdyDpi::kSettings ||
      (b.At(at + 4) & ~0x01))
    return kNoMatch;
  conn->app_stack.Push(protocol_id(kSpdy), true);
  if (version == 2) return kDone;  // named, not parsed
  SpdyDpi* fresh = new (kLocalPool) SpdyDpi(protocol_id(kSpdy), http_rules_, &attributes_);
  if (!fresh) {
    ThrowError(kErrorNoMemory);
    return kDone;
  }
  lyx::intrusive_ptr<SpdyDpi> dpi(fresh);
  if (parent) parent->RegisterCallback(conn, (conn->GetDirection() & 1) ^ 1, static_cast<Inspector*>(fresh), Inspector::Data);
  b.read_position = b.Begin();
  return dpi->Inspect(parent, packet, tuple, conn);
}

uint32_t SpdyInspector::DetectHttp2(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  if (b.Size() < kHttp2PrefaceLength || b.Compare(b.Begin(), kHttp2Preface, kHttp2PrefaceLength) != 0) return kNoMatch;
  conn->app_stack.Push(protocol_id(kHttp2), true);
  return kDone;
}

uint32_t SpdyInspector::OnSpdyAlpn(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  auto* tls = parent ? static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
  if (tls) tls->SetInnerProtocol(static_cast<uint32_t>(protocol_id(kSpdy)));
  return kNoMatch;
}

uint32_t SpdyInspector::OnHttpDraftAlpn(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) {
  auto* tls = parent ? static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
  if (!tls) return kNoMatch;
  const lyx::string name = tls->GetAlpn();
  const uint64_t n = name.size();
  if (n >= 4 && murb_strcmp(name.c_str() + n - 4, "/2.0") == 0)
    tls->SetInnerProtocol(static_cast<uint32_t>(protocol_id(kHttp2)));
  return kNoMatch;
}

bool SpdyInspector::OnInitPlugin() {
  struct Name {
    const char* name;
    AttributeValidator validator;
  };
  const Name names[] = {{kRequestNames, &SpdyAttributes::ValidName}, {kRequestHeader, nullptr},
                        {kRequestBody, nullptr},                      {kResponseNames, &SpdyAttributes::ValidName},
                        {kResponseHeader, nullptr},                   {kResponseBody, nullptr}};
  bool ok = true;
  for (const Name& n : names)
    if (!(ok = AttributeMgr::Create(n.name, n.validator))) break;
  return ok;
}

}  // namespace spdy
}  // namespace zorv
