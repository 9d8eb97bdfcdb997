#include "pcoip_inspector.h"

#include "framework/packet_view.h"
#include "zorv/app_stack.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/parent_dpi.h"
#include "zorv/runtime.h"

namespace zorv::pcoip {

namespace {

using P = PcoipInspector;

constexpr uint16_t kReportBit = 0x8000;
constexpr uint16_t kReportMustBeClear = 0x6000;
constexpr uint32_t kSessionShift = 9;
constexpr uint8_t kSessionMask = 0x3;
constexpr uint32_t kPacketShift = 6;
constexpr uint8_t kPacketMask = 0x7;
constexpr uint32_t kFieldShift = 16;

// Whether `later` lies 1 to kMaxStep past `first` (32-bit, wrapping).
bool Advanced(uint32_t first, uint32_t later) {
  const uint32_t step = later - first;
  return step >= 1 && step <= PcoipDpi::kMaxStep;
}

}  // namespace

// The name that the certificate of a host card carries at its factory
// address.
const ServiceRule<PcoipInspector> PcoipInspector::kServiceRules[] = {
    {StoreTls, "Host", "192.168.1.100", ServiceCall<&P::ClassifyTls>},
    ServiceRuleEnd<PcoipInspector>(),
};

HeaderPriorities ReadPriorities(uint16_t x) {
  HeaderPriorities p;
  p.reported = (x & kReportBit) != 0 && (x & kReportMustBeClear) == 0;
  p.session = static_cast<uint8_t>((x >> kSessionShift) & kSessionMask);
  p.packet = static_cast<uint8_t>((x >> kPacketShift) & kPacketMask);
  return p;
}

bool PcoipInspector::OnInitPlugin() {
  return AttributeMgr::Create(kSessionPriority) && AttributeMgr::Create(kPacketPriority);
}

void PcoipInspector::OnBind() {
  AttributeMgr::Register(kSessionPriority, &session_priority_id_);
  AttributeMgr::Register(kPacketPriority, &packet_priority_id_);
}

void PcoipInspector::OnUnbind() {
  ForgetConnections();
  AttributeMgr::Unregister(kSessionPriority);
  AttributeMgr::Unregister(kPacketPriority);
  session_priority_id_ = 0;
  packet_priority_id_ = 0;
}

bool PcoipInspector::Accept(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  return conn && ReadPacketView(*conn).size >= kHeaderLength;
}

void PcoipInspector::CreateInspectors(InspectorChain& chain) {
  lyx::intrusive_ptr<PcoipDpi> dpi(new (kLocalPool) PcoipDpi(this));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  chain.push_back(PrioritizedCallback(InspectorCallback(dpi.get()), 0));
}

bool PcoipInspector::WantsPriorities(const Conn& conn) const {
  return (conn.flags & ConnFlags::Metadata) != 0 && (session_priority_id_ != 0 || packet_priority_id_ != 0);
}

bool PcoipInspector::DispatchPriorities(const AppStack& stack, uint16_t x) const {
  const HeaderPriorities p = ReadPriorities(x);
  if (!p.reported || !stack.Contains(protocol_id())) return false;
  if (session_priority_id_ != 0) AttributeMgr::Dispatch(session_priority_id_, &p.session, 1, 0, 0);
  if (packet_priority_id_ != 0) AttributeMgr::Dispatch(packet_priority_id_, &p.packet, 1, 0, 0);
  return true;
}

void PcoipInspector::WatchDirection(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, uint32_t direction) {
  if (parent)
    parent->AddCallback(conn, direction, InspectorCallback::Bind<&PcoipInspector::WatchPriorities>(this),
                        Inspector::Data);
}

uint32_t PcoipInspector::WatchPriorities(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !WantsPriorities(*conn)) return kDone;
  const PacketView v = ReadPacketView(*conn);
  if (v.size >= kHeaderLength) DispatchPriorities(conn->app_stack, v.GetUInt16(0));
  WatchDirection(parent, conn, v.direction);
  return kKeepAttributes;
}

uint32_t PcoipInspector::ClassifyTls(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || tuple.sport != kPcoipPort) return kNoMatch;
  conn->app_stack.Push(protocol_id(), true);
  return kDone;
}

uint32_t PcoipDpi::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || !owner_) return kNoMatch;
  const int32_t id = owner_->protocol_id();
  const PacketView v = ReadPacketView(*conn);
  if (v.size < PcoipInspector::kHeaderLength) {
    conn->app_stack.ResetCurrent(id);
    return kNoMatch;
  }
  const Words now{v.GetUInt32(0), v.GetUInt32(4), v.GetUInt32(8)};
  Words& first = first_[v.direction];
  if (v.mine == 1) {
    first = now;
    return kMoreData;
  }
  if (now.w0 == first.w0 && Advanced(first.w1, now.w1)) {
    conn->app_stack.Push(id, true);
    return kDone;
  }
  if (now.w1 != first.w1 || !Advanced(first.w2, now.w2)) {
    conn->app_stack.ResetCurrent(id);
    return kNoMatch;
  }
  conn->app_stack.Push(id, true);
  if (!owner_->WantsPriorities(*conn) ||
      !owner_->DispatchPriorities(conn->app_stack, static_cast<uint16_t>(now.w0 >> kFieldShift)))
    return kDone;
  owner_->WatchDirection(parent, conn, v.direction);
  owner_->WatchDirection(parent, conn, v.direction ^ 1);
  return kKeepAttributes;
}

}  // namespace zorv::pcoip
