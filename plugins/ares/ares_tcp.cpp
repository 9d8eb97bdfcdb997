// TCP on every port: the login message, a length-prefixed message of a
// known type, or a scrambled header.
#include "ares_inspector.h"

#include "zorv/conn.h"

namespace zorv {
namespace {

constexpr uint8_t kLogin[] = {0x03, 0x00, 0x5A, 0x06, 0x06, 0x05};
constexpr uint64_t kLoginLength = sizeof kLogin;
constexpr uint64_t kFramedHeader = 3;  // the 16-bit length and the type

}  // namespace

uint32_t AresInspector::Push(Conn& conn) {
  conn.app_stack.Push(protocol_id(), true);
  return kDone;
}

uint32_t AresInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.size == kLoginLength && v.Equals(0, kLogin, kLoginLength)) return Push(*conn);
  if (v.size >= kFramedHeader + 1 && v.GetUInt16LE(0) + kFramedHeader == v.size && IsAresMessageType(v.At(2))) {
    // One framed message is common enough elsewhere: a second packet must
    // have been seen on the connection.
    return v.mine + v.theirs >= 2 ? Push(*conn) : kMoreData;
  }
  if (IsAresScrambledHeader(v)) return Push(*conn);
  return kNoMatch;
}

}  // namespace zorv
