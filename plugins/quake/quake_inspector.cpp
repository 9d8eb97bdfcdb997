#include "quake_inspector.h"

#include "framework/packet_view.h"

namespace zorv {

namespace {

// Connectionless packets start with four 0xFF bytes.
constexpr char kChallengeRequest[] = "\xff\xff\xff\xffgetchallenge";
constexpr uint64_t kChallengeRequestLength = sizeof kChallengeRequest - 1;
constexpr char kChallengeReply[] = "\xff\xff\xff\xff" "challengeResponse ";
constexpr uint64_t kChallengeReplyLength = sizeof kChallengeReply - 1;

}  // namespace

uint32_t QuakeInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.direction == 0) {
    if (v.theirs != 0) return kNoMatch;
    return v.size == kChallengeRequestLength && v.Equals(0, kChallengeRequest, kChallengeRequestLength) ? kMoreData
                                                                                                        : kNoMatch;
  }
  if (v.theirs != 1 || !v.Equals(0, kChallengeReply, kChallengeReplyLength)) return kNoMatch;
  return AppendProtocolId(parent, packet, tuple, conn);
}

}  // namespace zorv
