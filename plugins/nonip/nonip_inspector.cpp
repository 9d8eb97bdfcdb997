#include "nonip_inspector.h"

#include "zorv/broker.h"
#include "zorv/conn.h"
#include "framework/log.h"
#include "framework/protocol_demux.h"
#include "framework/module_ids.h"

namespace zorv {

template <int R>
uint32_t NonIpInspector::HandleRow(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  lyx::intrusive_ptr<Conn> held = conn;
  if (held) held->app_stack.Push(protocol_id(R), true);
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
    {0x0805, &BindRow<0>},  {0x0806, &BindRow<1>},  {0x8035, &BindRow<2>},  {0x809B, &BindRow<3>},
    {0x80F3, &BindRow<4>},  {0x8137, &BindRow<5>},  {0x86DD, &BindRow<6>},  {0x8809, &BindRow<7>},
    {0x883E, &BindRow<8>},  {0x8863, &BindRow<9>},  {0x8864, &BindRow<10>}, {0x8847, &BindRow<11>},
    {0x8848, &BindRow<12>}, {0x884C, &BindRow<13>}, {0x8884, &BindRow<14>},
};

void NonIpInspector::OnBind() {
  EthertypeDemux* demux = EthDemux();
  if (!demux) {
    ZORV_LOG_WARNING(ZORV_PLACE("NonIpInspector::Initialize"), "Unable to get EthStore");
    return;
  }
  // A number another layer bound first stays with it (0x86DD with ipv6).
  for (const auto& row : kRows) demux->Insert(row.ethertype, row.bind(this));
}

void NonIpInspector::OnUnbind() {
  EthertypeDemux* demux = EthDemux();
  if (!demux) return;
  // Only the entries that call into this instance: ipv6's 0x86DD stays.
  for (const auto& row : kRows) demux->Erase(row.ethertype, this);
}

uint32_t NonIpInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kDone; }

}  // namespace zorv
