#include "playstation_inspector.h"

#include "framework/packet_view.h"
#include "zorv/app_stack.h"

namespace zorv {

namespace {

constexpr uint8_t kGameHelloA[] = {0xff, 0x03, 0x00, 0x5c, 0xff, 0xfe, 0xff, 0xfe};
constexpr uint8_t kGameHelloB[] = {0xff, 0x03, 0x04, 0x5c, 0xff, 0xfe, 0xff, 0xfe};
constexpr uint8_t kGameHelloC[] = {0xff, 0x83, 0xff, 0xfe, 0xff, 0xfe};
constexpr char kConsoleTag[] = "ps3";
constexpr uint64_t kConsoleTagLength = sizeof kConsoleTag - 1;
constexpr uint64_t kConsoleTagAfterLongHello = 32;
constexpr uint64_t kConsoleTagAfterShortHello = 30;
// Datagram sizes of the hellos: a header of 96 bytes, alone or with a
// 1024-byte block; 94 for the short form.
constexpr uint64_t kHelloSize = 96;
constexpr uint64_t kHelloWithBlockSize = 96 + 1024;
constexpr uint64_t kShortHelloSize = 94;
constexpr uint64_t kRequestSize = 33;
constexpr uint64_t kReplySize = 39;
constexpr uint8_t kUdpRequest[] = {0x96, 0x20, 0x00};
constexpr uint8_t kUdpReply[] = {0x99, 0x1a, 0x00};

// TCP: a '$' record of at least 23 bytes with this body at 6 and tail at
// 16; the matching service's second packet: 11 01, its own length, and a
// blank at 8.
constexpr uint8_t kTcpHelloMark = '$';
constexpr uint64_t kTcpHelloMinimum = 23;
constexpr uint8_t kTcpHelloBody[] = {0x00, 0x03, 0x00, 0x00, 0x06, 0x00, 0x04, 0x01, 0x00};
constexpr uint8_t kTcpHelloTail[] = {0x02, 0x30, 0x82, 0x02};
constexpr uint64_t kStreamHelloBodyAt = 6;
constexpr uint64_t kStreamHelloTailAt = 16;
constexpr uint16_t kMatchType = 0x1101;
constexpr uint64_t kMatchHeader = 8;
constexpr uint8_t kMatchBlank = 0x20;

}  // namespace

uint32_t PlaystationInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

uint32_t PlaystationInspector::InspectTcp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.direction != 0) return kNoMatch;
  const uint64_t packets = v.mine + v.theirs;
  if (packets == 1) {
    if (v.size == 1) return v.At(0) != 0 ? kNoMatch : kMoreData;
    if (v.size >= kTcpHelloMinimum && v.At(0) == kTcpHelloMark &&
        v.Equals(kStreamHelloBodyAt, kTcpHelloBody, sizeof kTcpHelloBody) &&
        v.Equals(kStreamHelloTailAt, kTcpHelloTail, sizeof kTcpHelloTail))
      return Accept(*conn, kGame);
    return kNoMatch;
  }
  if (packets == 2 && v.size > kMatchHeader && v.GetUInt16(0) == kMatchType && v.GetUInt16(2) == v.size &&
      v.At(kMatchHeader) == kMatchBlank)
    return Accept(*conn, kMatch);
  return kNoMatch;
}

uint32_t PlaystationInspector::InspectUdp(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  const uint64_t packets = v.mine + v.theirs;
  switch (v.size) {
    case kHelloSize:
    case kHelloWithBlockSize:
      if ((v.Equals(0, kGameHelloA, sizeof kGameHelloA) || v.Equals(0, kGameHelloB, sizeof kGameHelloB)) &&
          v.Equals(kConsoleTagAfterLongHello, kConsoleTag, kConsoleTagLength))
        return Accept(*conn, kGame);
      return kNoMatch;
    case kShortHelloSize:
      if (v.Equals(0, kGameHelloC, sizeof kGameHelloC) &&
          v.Equals(kConsoleTagAfterShortHello, kConsoleTag, kConsoleTagLength))
        return Accept(*conn, kGame);
      return kNoMatch;
    case kRequestSize:
    case kReplySize:
      if (v.direction == 0 && packets == 1 && v.Equals(0, kUdpRequest, sizeof kUdpRequest)) return kMoreData;
      if (v.direction == 1 && packets == 2 && v.Equals(0, kUdpReply, sizeof kUdpReply)) return Accept(*conn, kGame);
      return kNoMatch;
    default:
      return kNoMatch;
  }
}

}  // namespace zorv
