#include "rtp_dpi.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/parent_dpi.h"

namespace zorv::rtp {
namespace {

// The unread payload of the packet's direction.
struct Payload {
  const FlowBuffer& buffer;
  uint64_t start;
  uint64_t end;

  explicit Payload(const FlowBuffer& b) : buffer(b), start(b.read_position), end(b.End() > start ? b.End() : start) {}
  uint64_t size() const { return end - start; }
  uint8_t At(uint64_t i) const { return buffer.At(start + i); }
  uint8_t Entropy() const { return buffer.Entropy(start, end); }
  RtpHeaderFields Header() const {
    return {buffer.GetUInt16(start + 2), buffer.GetUInt32(start + 4), buffer.GetUInt32(start + 8)};
  }
};

}  // namespace

uint32_t RtpDpi::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const Payload payload(conn->DirectionBuffer());
  if (payload.size() < kFixedHeaderSize) return kNoMatch;

  // RTCP sent to the same ports; such packets neither start nor break the
  // stream until there are too many of them.
  if (LooksLikeRtcpType(payload.At(1))) {
    if (rtcp_like_ < 0xFF) ++rtcp_like_;
    return rtcp_like_ <= kMaxRtcpLike ? kMoreData : kNoMatch;
  }

  RtpStreamState& stream = streams_[conn->GetDirection() & 1];
  const bool version_bit = (payload.At(0) & kVersionBit) != 0;
  if (stream.packets == 0 && version_bit) {
    stream.Start(payload.Header(), payload.Entropy());
    if (IsRelaxedPort(tuple.sport) || IsRelaxedPort(tuple.dport)) relaxed_ = 1;
    return kMoreData;
  }
  if (!version_bit) return kNoMatch;

  const RtpHeaderFields header = payload.Header();
  if (stream.Continues(header)) {
    relaxed_ = 0;
  } else if (!relaxed_ || !stream.Repeats(header)) {
    return kNoMatch;
  }

  if (stream.packets < 2) {
    stream.Advance(header);
    if (owner_->srtp_enabled()) stream.entropy_sum = static_cast<uint16_t>(stream.entropy_sum + payload.Entropy());
    return kMoreData;
  }
  return Classify(parent, packet, tuple, conn);
}

uint32_t RtpDpi::Classify(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (owner_->srtp_enabled()) return InspectEntropy(parent, packet, tuple, conn);
  return owner_->Decide(false, packet, tuple, conn);
}

uint32_t RtpDpi::InspectEntropy(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint32_t direction = conn->GetDirection() & 1;
  RtpStreamState& stream = streams_[direction];
  const Payload payload(conn->DirectionBuffer());
  // The sum stays within 10 x 255.
  if (stream.packets < kEntropyPackets) {
    stream.entropy_sum = static_cast<uint16_t>(stream.entropy_sum + payload.Entropy());
    ++stream.packets;
  }
  if (stream.packets < kEntropyPackets) {
    if (!parent) return kNoMatch;
    parent->RegisterCallback(conn, direction, InspectorCallback::Bind<&RtpDpi::InspectEntropy>(this), Inspector::Data);
    return kKeep;
  }
  const uint32_t mean = stream.entropy_sum / stream.packets;
  return owner_->Decide(mean > kSrtpEntropyThreshold, packet, tuple, conn);
}

}  // namespace zorv::rtp
