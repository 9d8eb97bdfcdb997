#include "shareman_inspector.h"

#include "zorv/conn.h"

namespace zorv {

namespace {

using S = SharemanInspector;

// The transport banner follows one byte at the start of the stream; a
// later packet of 85 or 87 bytes ends with three zero bytes and the
// control or transport banner.
constexpr char kTransportBanner[] = "---Shareman Transport Protocol---";
constexpr uint64_t kTransportBannerLength = sizeof kTransportBanner - 1;
constexpr char kControlRecord[] = "\0\0\0---Shareman Control Protocol---";
constexpr uint64_t kControlRecordLength = sizeof kControlRecord - 1;
constexpr char kTransportRecord[] = "\0\0\0---Shareman Transport Protocol---";
constexpr uint64_t kTransportRecordLength = sizeof kTransportRecord - 1;
constexpr uint64_t kFirstBannerOffset = 1;
constexpr uint64_t kRecordOffset = 51;
constexpr uint64_t kControlPacket = kRecordOffset + kControlRecordLength;
constexpr uint64_t kTransportPacket = kRecordOffset + kTransportRecordLength;

}  // namespace

// The client's own User-Agent, exactly.
const ServiceRule<SharemanInspector> SharemanInspector::kServiceRules[] = {
    {StoreHttp, "User-Agent", "Shareman", ServiceCallOf<S, &S::PushProtocolId>},
    ServiceRuleEnd<SharemanInspector>(),
};

uint32_t SharemanInspector::CheckBanner(const PacketView& p) {
  if (p.direction != 0) return kNoMatch;
  if (p.start == 0) {
    if (p.size == 1) return kMoreData;
    return p.Equals(kFirstBannerOffset, kTransportBanner, kTransportBannerLength) ? kDone : kNoMatch;
  }
  if (p.size == kControlPacket) return p.Equals(kRecordOffset, kControlRecord, kControlRecordLength) ? kDone : kNoMatch;
  if (p.size == kTransportPacket)
    return p.Equals(kRecordOffset, kTransportRecord, kTransportRecordLength) ? kDone : kNoMatch;
  return kNoMatch;
}

uint32_t SharemanInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                    lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint32_t verdict = CheckBanner(ReadNewestPacketView(*conn));
  return verdict == kDone ? PushProtocolId(parent, packet, tuple, conn) : verdict;
}

}  // namespace zorv
