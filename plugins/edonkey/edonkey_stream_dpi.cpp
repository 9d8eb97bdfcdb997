// One TCP connection on any port: the size sequence and the hello message.
#include "edonkey_inspector.h"

#include "zorv/conn.h"

namespace zorv {

uint32_t EdonkeyStreamDpi::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  // The sizes count in both directions: 11 bytes, then two packets of the
  // sequence's sizes.  An 11-byte packet starts the sequence again.
  if (v.size == kFirstSequenceSize) {
    sizes_ = kSawFirstSize;
  } else if (IsSequenceSize(v.size)) {
    if (sizes_ == kSawSecondSize) {
      conn->app_stack.Push(id_, true);
      return kDone;
    }
    if (sizes_ == kSawFirstSize) sizes_ = kSawSecondSize;
  }
  const uint64_t packets = v.mine + v.theirs;
  const uint32_t wait = packets <= EdonkeyInspector::kTcpPatience ? kMoreData : kNoMatch;
  if (v.direction != 0) return wait;
  if (IsHelloMessage(v)) {
    conn->app_stack.Push(id_, true);
    return kDone;
  }
  // An obfuscated handshake: its first packet's padding length byte
  // accounts for the packet's length.  Watched without the patience limit
  // (it is the direction's first packet, so the limit is near anyway).
  const uint8_t m = v.At(0);
  const bool marker = m == kMarkerEmule || m == kMarkerPacked || m == kMarkerEdonkey;
  if (!marker && v.size >= kPaddingLengthAt + 1 && v.mine == 1 &&
      uint64_t{v.At(kPaddingLengthAt)} + kPaddingLengthAt + 1 == v.size)
    return kMoreData;
  return wait;
}

}  // namespace zorv
