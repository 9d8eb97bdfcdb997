#include "o5oplus_inspector.h"

#include "framework/address_text.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/ip_port_rule_store.h"
#include "zorv/murb_c.h"
#include "framework/module_ids.h"

namespace zorv::O5Oplus {
namespace {

using O = O5OplusInspector;
constexpr ServiceCallback<O> kPush = ServiceCall<&O::Push050plus>;
// The signalling datagram: a little-endian 24, then at offset 13 the mark.
constexpr uint64_t kSignallingLeast = 21;
constexpr uint32_t kSignallingLength = 24;
constexpr uint64_t kMarkOffset = 13;
constexpr char kMark[] = "MintWarp";
constexpr uint64_t kMarkLength = sizeof kMark - 1;

IpPortRuleStore* RtpRules() { return InterfaceBroker::Get<IpPortRuleStore>(kModuleRtp, kIfaceIpPortRules); }

bool ParseAddressText(IpAddr& out, const char* text) {
  return murb_strchr(text, ':') ? ParseIpv6Address(out, text) : ParseIpv4Address(out, text);
}

}  // namespace

// The service's media servers (NTT Communications' network).
const AddressRangeRow kMediaRanges[] = {
    {"153.142.0.0", "153.142.255.255"},
    {nullptr, nullptr},
};

const ServiceRule<O5OplusInspector> O5OplusInspector::kServiceRules[] = {
    {StoreHttp, "Host", "050plus.com", kPush},
    {StoreHttp, "Host", "*.050plus.com", kPush},
    {StoreHttp, "User-Agent", "050plus/*", kPush},
    {StoreTls, "Host", "*.050plus.com", kPush},
    ServiceRuleEnd<O5OplusInspector>(),
};

bool Is050plusSignalling(const FlowBuffer& b, uint64_t at, uint64_t available) {
  if (available < kSignallingLeast) return false;
  if (b.Compare(at, "\x18\x00\x00\x00", 4) != 0) return false;  // 24, little-endian
  return b.Compare(at + kMarkOffset, kMark, kMarkLength) == 0;
}

void O5OplusInspector::EditMediaRules(bool add) {
  if (IpPortRuleStore* rtp = RtpRules()) {
    const InspectorCallback push = InspectorCallback::Bind<&O::Push050plus>(this);
    for (const AddressRangeRow* row = kMediaRanges; row->low; ++row) {
      IpAddr low;
      IpAddr high;
      if (!ParseAddressText(low, row->low) || !ParseAddressText(high, row->high)) continue;
      InspectorCallback cb = push;
      uint8_t udp = kTransportUdp;
      uint16_t any_low = 0;
      uint16_t any_high = 0;
      if (add)
        rtp->AddRule(udp, cb, any_low, any_high, low, high, SyncEventId::None, 0, kExpiryFixed, kPriorityDefault);
      else
        rtp->RemoveRule(udp, cb, any_low, any_high, low, high);
    }
  }
}

void O5OplusInspector::OnBind() { EditMediaRules(true); }

void O5OplusInspector::OnUnbind() { EditMediaRules(false); }

uint32_t O5OplusInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  // Only the opener's datagrams are examined.
  if (!conn || conn->GetDirection() != 0) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t at = b.read_position;
  const uint64_t available = b.End() > at ? b.End() - at : 0;
  if (!Is050plusSignalling(b, at, available)) return kNoMatch;
  return Push050plus(parent, packet, tuple, conn);
}

}  // namespace zorv::O5Oplus
