#include "nonip_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/log.h"
#include "zorv/protocol.h"
#include "framework/protocol_demux.h"
#include "framework/module_ids.h"

namespace zorv {

template <int R>
uint32_t NonIpInspector::HandleRow(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  lyx::intrusive_ptr<Conn> held = conn;
  if (held) held->app_stack.Push(ids[R], true);
  return kDone;
}

namespace {

template <int R>
InspectorCallback BindRow(NonIpInspector* self) {
  return InspectorCallback::Bind<&NonIpInspector::HandleRow<R>>(self);
}

EthertypeDemux* EthDemux() { return InterfaceBroker::Get<EthertypeDemux>(kModuleEth, kIfaceDemux); }

}  // namespace

const NonIpInspector::Row NonIpInspector::kRows[kRowCount] = {
    {0x0805, "X.25", &BindRow<0>},      {0x0806, "ARP", &BindRow<1>},      {0x8035, "RARP", &BindRow<2>},
    {0x809B, "APPLTALK", &BindRow<3>},  {0x80F3, "APPLARP", &BindRow<4>},  {0x8137, "IPX", &BindRow<5>},
    {0x86DD, "IPV6", &BindRow<6>},      {0x8809, "SLOW", &BindRow<7>},     {0x883E, "WCCP", &BindRow<8>},
    {0x8863, "PPPDISC", &BindRow<9>},   {0x8864, "PPPSESS", &BindRow<10>}, {0x8847, "MPLSUC", &BindRow<11>},
    {0x8848, "MPLSMC", &BindRow<12>},   {0x884C, "ATMMPOA", &BindRow<13>}, {0x8884, "ATMFATE", &BindRow<14>},
};

bool InitNonIpPlugin() {
  for (const auto& row : NonIpInspector::kRows) RegisterProtocol(row.name);
  return true;
}

void NonIpInspector::Initialize() {
  for (int i = 0; i < kRowCount; ++i) ids[i] = GetProtocolId(kRows[i].name);
  EthertypeDemux* demux = EthDemux();
  if (!demux) {
    ZORV_LOG_WARNING(ZORV_PLACE("NonIpInspector::Initialize"), "Unable to get EthStore");
    return;
  }
  // A number another layer bound first stays with it (0x86DD with ipv6).
  for (const auto& row : kRows) demux->Insert(row.ethertype, row.bind(this));
}

void NonIpInspector::ExitThread() {
  EthertypeDemux* demux = EthDemux();
  if (!demux) return;
  // Only the entries that call into this instance: ipv6's 0x86DD stays.
  for (const auto& row : kRows) demux->Erase(row.ethertype, this);
}

uint32_t NonIpInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kDone; }

}  // namespace zorv
