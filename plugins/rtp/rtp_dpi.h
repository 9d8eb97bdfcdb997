// The per-flow child of the rtp plug-in: follows the RTP fixed header of
// each direction and decides at the third continuous packet, or with SRTP
// detection at the tenth, by the mean payload entropy.
#pragma once

#include <cstdint>

#include "rtp_inspector.h"
#include "rtp_stream.h"
#include "zorv/inspector.h"

namespace zorv::rtp {

// A mean payload entropy above this means SRTP (0..255 scale of
// FlowBuffer::Entropy; see docs/rtp.md for its calibration).
inline constexpr uint32_t kSrtpEntropyThreshold = 90;
inline constexpr uint16_t kEntropyPackets = 10;
// Packets whose second byte reads as an RTCP type that a flow may show
// before it is given up.
inline constexpr uint8_t kMaxRtcpLike = 3;

class RtpDpi : public Inspector {
 public:
  // The flow holds its thread instance (and through it the store) for as
  // long as it lives, also in a parent's callback slot.
  explicit RtpDpi(RtpInspector* owner) : owner_(owner) {}

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  // The third to tenth packet of a direction with SRTP detection.
  uint32_t InspectEntropy(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  const RtpStreamState& stream(uint32_t direction) const { return streams_[direction & 1]; }
  bool relaxed() const { return relaxed_ != 0; }
  uint8_t rtcp_like() const { return rtcp_like_; }

 private:
  uint32_t Classify(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  RtpStreamState streams_[2];
  uint8_t relaxed_ = 0;
  uint8_t rtcp_like_ = 0;
  lyx::intrusive_ptr<RtpInspector> owner_;
};

}  // namespace zorv::rtp
