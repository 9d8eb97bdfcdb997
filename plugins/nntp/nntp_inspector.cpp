#include "nntp_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/key_value_rule_store.h"
#include "framework/rule_helpers.h"
#include "framework/tls/register_tls_event.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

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

uint32_t NntpPusher::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  if (conn->app_stack.Top() == provider_id_) return kDone;
  conn->app_stack.Push(nntp_id_, true);
  conn->app_stack.Push(provider_id_, true);
  return kDone;
}

bool NntpInspector::OnInitThread() {
  if (pushers_.capacity() < 5 && !pushers_.reserve(5)) {
    ThrowError(kErrorNoMemory);
    return false;
  }
  // Before the bind: the identifiers are looked up here.
  const int32_t nntp_id = GetProtocolId(kProtocols[kNntp]);
  for (uint32_t i = 0; kNntpProviders[i].host; ++i) {
    lyx::intrusive_ptr<NntpPusher> pusher(new (kLocalPool)
                                              NntpPusher(nntp_id, GetProtocolId(kProtocols[kFirstProvider + i])));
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

void NntpInspector::OnBind() { SetNameRules(true); }

void NntpInspector::OnUnbind() {
  SetNameRules(false);
  while (!pushers_.empty()) pushers_.pop_back();
}

uint32_t NntpInspector::Refuse(lyx::intrusive_ptr<Conn>& conn) {
  conn->app_stack.ResetCurrent(protocol_id(kNntp));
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
      PushProtocolUnlessTop(conn, protocol_id(kNntp));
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
