#include "nntp_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/protocol.h"
#include "framework/rule_helpers.h"
#include "framework/tls/register_tls_event.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

// The ports news is seen on (proxies and web ports among them), the TLS
// ports, then any port.
constexpr uint16_t kPorts[] = {23, 25, 80, 81, 119, 1818, 3128, 8000, 8080, 9000, 443, 563, 0};

struct CommandWord {
  const char* text;
  uint64_t length;
  bool may_be_cut;  // compared over the bytes buffered when fewer
};
constexpr CommandWord kFirstCommands[] = {
    {"mode ", 5, true}, {"authinfo", 8, true}, {"list", 4, false},
    {"group", 5, true}, {"post", 4, false},    {"body", 4, false},
};

KeyValueRuleStore* HostRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }
tls::IRegisterTlsEvent* TlsRules() { return InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules); }

uint64_t FromStart(const FlowBuffer& b) { return b.End() > 0 && b.Begin() == 0 ? b.End() : 0; }

}  // namespace

bool InitNntpPlugin() {
  RegisterProtocol("NNTP");
  for (const NntpProviderRow* row = kNntpProviders; row->host; ++row) RegisterProtocol(row->protocol);
  return true;
}

uint32_t NntpPusher::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  if (conn->app_stack.Top() == provider_id_) return kDone;
  conn->app_stack.Push(nntp_id_, true);
  conn->app_stack.Push(provider_id_, true);
  return kDone;
}

bool NntpInspector::InitThread() {
  if (pushers_.capacity() < 5 && !pushers_.reserve(5)) {
    ThrowError(kErrorNoMemory);
    return false;
  }
  nntp_id_ = GetProtocolId("NNTP");
  for (const NntpProviderRow* row = kNntpProviders; row->host; ++row) {
    lyx::intrusive_ptr<NntpPusher> pusher(new (kLocalPool) NntpPusher(nntp_id_, GetProtocolId(row->protocol)));
    if (!pusher || !pushers_.push_back(pusher)) {
      ThrowError(kErrorNoMemory);
      return false;
    }
  }
  return true;
}

void NntpInspector::SetNameRules(bool add) {
  KeyValueRuleStore* hosts = HostRules();
  tls::IRegisterTlsEvent* tls = TlsRules();
  for (uint64_t i = 0; i < pushers_.size() && kNntpProviders[i].host; ++i) {
    const char* pattern = kNntpProviders[i].host;
    NntpPusher* pusher = pushers_[i].get();
    if (hosts) {
      if (add)
        AddKeyValueRule(hosts, "Host", pattern, pusher);
      else
        RemoveKeyValueRule(hosts, "Host", pattern, pusher);
    }
    if (tls) {
      if (add)
        tls->AddHostRule(pattern, InspectorCallback(pusher), kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
      else
        tls->RemoveHostRule(pattern, InspectorCallback(pusher));
    }
  }
  if (!tls) return;
  if (add)
    tls->AddPortCallback(kNntpsPort, InspectorCallback::Bind<&NntpInspector::PushProtocolId>(this));
  else
    tls->RemovePortCallback(kNntpsPort);
}

void NntpInspector::Initialize() {
  port_rules_.Bind(this, kTransportTcp, kPorts);
  SetNameRules(true);
}

void NntpInspector::ExitThread() {
  port_rules_.Unbind();
  SetNameRules(false);
  while (!pushers_.empty()) pushers_.pop_back();
}

uint32_t NntpInspector::Refuse(lyx::intrusive_ptr<Conn>& conn) {
  conn->app_stack.ResetCurrent(nntp_id_);
  return kNoMatch;
}

uint32_t NntpInspector::OnWelcome(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t h = FromStart(b);
  if (h < 4) {
    b.Sync();
    return kMoreData;
  }
  if (b.Compare(0, "200 ", 4) != 0 && b.Compare(0, "201 ", 4) != 0) return Refuse(conn);
  for (uint64_t i = 0; i < pushers_.size() && kNntpProviders[i].host; ++i) {
    const NntpProviderRow& row = kNntpProviders[i];
    if (h >= row.welcome_length + 4 && b.Compare(4, row.welcome, row.welcome_length) == 0)
      return pushers_[i]->Inspect(parent, packet, tuple, conn);
  }
  // A welcome of no known provider: the client's first command decides.
  return kMoreData;
}

uint32_t NntpInspector::OnFirstCommand(lyx::intrusive_ptr<Conn>& conn) {
  if (conn->OtherBuffer().End() <= 3) return Refuse(conn);
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t h = FromStart(b);
  if (h < 4) {
    b.Sync();
    return kMoreData;
  }
  for (const CommandWord& w : kFirstCommands) {
    const uint64_t n = w.may_be_cut && h < w.length ? h : w.length;
    if (b.CaseCompare(0, w.text, n) == 0) {
      PushProtocolUnlessTop(conn, nntp_id_);
      return kDone;
    }
  }
  return Refuse(conn);
}

uint32_t NntpInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  if (!(conn->GetDirection() & 1)) return OnFirstCommand(conn);
  if (conn->OtherBuffer().End() == 0) return OnWelcome(parent, packet, tuple, conn);
  return Refuse(conn);
}

}  // namespace zorv
