// The four sub-inspectors that watch the first packets of a new connection
// for the marks of Skype: the TCP login exchange, the port-12340 echo, the
// UDP frame header and frame-number runs, and the TCP length profile with
// the payload's randomness.
#pragma once

#include <cstdint>

#include "zorv/flow_buffer.h"
#include "zorv/inspector.h"
#include "zorv/lyx/refcnt.h"
#include "sequence_cache.h"
#include "skype_settings.h"

namespace zorv {
namespace skype {

class SkypeInspector;

inline constexpr uint16_t kSkypeOutPort = 12340;

// Signatures of the client's login exchange on TCP; a match teaches every
// thread the login server.
class LoginInspector : public Inspector {
 public:
  static constexpr uint16_t kLoginPorts[] = {12350, 33033};
  static constexpr uint64_t kShortFirstPacket = 150;
  static constexpr uint64_t kMaxPackets = 10;

  explicit LoginInspector(const lyx::intrusive_ptr<SkypeInspector>& owner) : owner_(owner) {}
  InspectFn Inspect;

  uint8_t count = 0;

 private:
  uint32_t Match(Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  lyx::intrusive_ptr<SkypeInspector> owner_;
};

// Port 12340: the reply starts with the request's first 32-bit word.
class SkypeOutInspector : public Inspector {
 public:
  static constexpr uint64_t kMinPayload = 6;
  InspectFn Inspect;

  uint32_t first_word = 0;
};

// UDP frames: the type byte and, for probes, frame-number runs across the
// endpoint's flows.
class SequenceInspector : public Inspector {
 public:
  static constexpr uint64_t kMaxFirstPayload = 100;
  static constexpr uint64_t kMaxPackets = 8;

  SequenceInspector(const lyx::intrusive_ptr<SequenceCache>& cache, const lyx::intrusive_ptr<SkypeSettings>& settings)
      : cache_(cache), settings_(settings) {}
  InspectFn Inspect;
  // Whether the datagram from the read position is long enough to carry a
  // frame type (its third byte under 0x8F) and carries one that Inspect
  // reads; Inspect gives up on any other at once.
  static bool ReadsFrameType(const FlowBuffer& b);

  uint8_t first_seen = 0;

 private:
  lyx::intrusive_ptr<SequenceCache> cache_;
  lyx::intrusive_ptr<SkypeSettings> settings_;
};

// The lengths of the first TCP packets scored against three profiles, and
// the randomness of the deciding packet.
class SkypeRC4 : public Inspector {
 public:
  struct Row {
    float centre;
    float tolerance;
  };
  // Rows per packet 1 to 4, one column per profile.
  static constexpr Row kProfiles[4][3] = {
      {{44, 13}, {44, 13}, {84, 19}},
      {{44, 13}, {44, 13}, {77, 16}},
      {{43, 28}, {9, 8}, {8, 0}},
      {{9, 8}, {43, 28}, {8, 0}},
  };

  explicit SkypeRC4(const lyx::intrusive_ptr<SkypeSettings>& settings) : settings_(settings) {}
  InspectFn Inspect;

  float scores[3] = {0, 0, 0};

 private:
  lyx::intrusive_ptr<SkypeSettings> settings_;
};

// The frame type of a UDP payload: byte 2 AND 0x8F (0 when not buffered).
uint8_t FrameType(const Conn& conn);

}  // namespace skype
}  // namespace zorv
