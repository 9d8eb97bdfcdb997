#include "irc_inspector.h"

#include "zorv/app_stack.h"
#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "framework/rule_helpers.h"
#include "zorv/parent_dpi.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"
#include "framework/tls/register_tls_event.h"
#include "framework/tls/tls_parent.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr const char* kGenericTlsName = "irc.*";
// A first line starts with one of these (a prefix test: NICKNAME passes).
const char* const kFirstWords[] = {"PASS", "NICK", "CAP", "USER", "NOTICE", nullptr};

tls::IRegisterTlsEvent* TlsRules() { return InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules); }

}  // namespace

bool IrcInspector::ValidateName(const char* name) {
  if (!name || murb_strlen(name) < 13) return false;
  const char* member = name + (name[6] == 'q' ? 12 : 13);
  if (!*member) return false;
  for (const char* c = member; *c; ++c)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9'))) return false;
  return true;
}

bool IrcInspector::OnInitPlugin() {
  return AttributeMgr::Create(kRequestFamily, &ValidateName) && AttributeMgr::Create(kResponseFamily, &ValidateName) &&
         AttributeMgr::Create(kDccFilename) && AttributeMgr::Create(kDccSender) && AttributeMgr::Create(kDccReceiver) &&
         DistributedSyncEvent::RegisterSyncSerialization(kDccEvent, &EndpointsWireSize, &SerializeEndpoints,
                                                         &EndpointsHostSize, &DeserializeEndpoints);
}

void IrcInspector::SetTlsRules(bool add) {
  tls::IRegisterTlsEvent* rules = TlsRules();
  if (!rules) return;
  const InspectorCallback by_name = InspectorCallback::Bind<&IrcInspector::InspectTlsName>(this);
  if (!add) {
    rules->RemoveHostRule(kGenericTlsName, by_name);
    // Each row's rule goes with the matcher it was added with.
    for (uint64_t i = 0; i < port_matchers_.size() && kIrcServers[i].pattern; ++i)
      rules->RemoveHostRule(kIrcServers[i].pattern, InspectorCallback(port_matchers_[i].get()));
    return;
  }
  rules->AddHostRule(kGenericTlsName, by_name, kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
  const InspectorCallback push = InspectorCallback::Bind<&IrcInspector::PushProtocolId>(this);
  lyx::intrusive_ptr<PortMatcher> matcher;
  for (const IrcServerRow* row = kIrcServers; row->pattern; ++row) {
    if (!matcher || matcher->port() != row->port) {
      matcher = new (kLocalPool) PortMatcher(row->port, push);
      if (!matcher) {
        ThrowError(kErrorNoMemory);
        break;
      }
    }
    if (!port_matchers_.push_back(matcher)) break;
    rules->AddHostRule(row->pattern, InspectorCallback(matcher.get()), kPriorityDefault, SyncEventId::None, 0,
                       kExpiryFixed);
  }
}

void IrcInspector::OnBind() {
  SetTlsRules(true);
  AttributeMgr::Register(kRequestFamily, &request_names_);
  AttributeMgr::Register(kResponseFamily, &response_names_);
  AttributeMgr::Register(kDccFilename, &dcc_filename_);
  AttributeMgr::Register(kDccSender, &dcc_sender_);
  AttributeMgr::Register(kDccReceiver, &dcc_receiver_);
}

void IrcInspector::OnUnbind() {
  SetTlsRules(false);
  while (!port_matchers_.empty()) port_matchers_.pop_back();
  for (const char* name : {kRequestFamily, kResponseFamily, kDccFilename, kDccSender, kDccReceiver})
    AttributeMgr::Unregister(name);
  dcc_filename_ = dcc_sender_ = dcc_receiver_ = 0;
}

bool IrcInspector::PassesFirstLine(const FlowBuffer& b) {
  uint64_t start = b.Begin();
  if (b.End() > start && b.At(start) == ':') {
    const uint64_t blank = b.Find(start, static_cast<uint8_t>(' '));
    if (blank >= b.End()) return false;
    start = blank + 1;
  }
  for (const char* const* word = kFirstWords; *word; ++word)
    if (b.Compare(start, *word, murb_strlen(*word)) == 0) return true;
  return false;
}

uint32_t IrcInspector::Refuse(lyx::intrusive_ptr<Conn>& conn) {
  conn->app_stack.ResetCurrent(protocol_id());
  return kNoMatch;
}

uint32_t IrcInspector::Classify(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (conn->app_stack.empty() || *conn->app_stack.back() != protocol_id()) conn->app_stack.Push(protocol_id(), true);
  if (!(conn->flags & ConnFlags::Follow) || !parent) return kDone;
  parent->AddCallback(conn, (conn->GetDirection() & 1) ^ 1, InspectorCallback::Bind<&IrcInspector::ReadLines>(this),
                      Inspector::DataAfterSync);
  return ReadLines(parent, packet, tuple, conn);
}

uint32_t IrcInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (!PassesFirstLine(conn->DirectionBuffer())) return Refuse(conn);
  return Classify(parent, packet, tuple, conn);
}

uint32_t IrcInspector::InspectAnyPort(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  if (b.PacketCount() == 1 && PassesFirstLine(b)) {
    // Kept, so that the lines read after the second packet include the first.
    b.Sync();
    return kMoreData;
  }
  // The second packet decides once the first passed; a first call that
  // already holds two packets (the opening segments out of order) must pass
  // the same test, or any connection would be named.
  if (b.PacketCount() == 2 && PassesFirstLine(b)) return Classify(parent, packet, tuple, conn);
  return Refuse(conn);
}

uint32_t IrcInspector::InspectTlsName(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                      lyx::intrusive_ptr<Conn>& conn) {
  auto* tls = parent ? static_cast<tls::ITlsParent*>(parent->GetInterface(kIfaceTlsParent)) : nullptr;
  if (!tls || !conn) return kNoMatch;
  lyx::string name;
  if (!tls->GetNameString(name) || name.size() < 5) return kNoMatch;
  // "irc." and at least two more labels.
  if (name.find(".", 4) == lyx::string::npos) return kNoMatch;
  return PushProtocolId(parent, packet, tuple, conn);
}

uint32_t IrcInspector::PortMatcher::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                            lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint16_t server_port = conn->GetDirection() == 0 ? tuple.dport : tuple.sport;
  if (server_port != port_) return kNoMatch;
  return target_(parent, packet, tuple, conn);
}

void IrcInspector::OnSyncEvent(const void* payload, uint32_t size) {
  IpPortRuleStore* rules = PublishedIpPortRules();
  if (!rules || !payload) return;
  const auto* endpoints = static_cast<const Endpoint*>(payload);
  const InspectorCallback push = InspectorCallback::Bind<&IrcInspector::PushProtocolId>(this);
  for (uint32_t i = 0; i < size / sizeof(Endpoint); ++i)
    AddLearntRule(rules, kTransportTcp, push, endpoints[i].address, endpoints[i].port, kDccEvent, kDccSeconds,
                  kExpiryFixed);
}

}  // namespace zorv
