#include "blizzard_inspector.h"

#include "framework/bittorrent/torrent_tracker.h"
#include "framework/packet_view.h"
#include "zorv/app_stack.h"
#include "zorv/broker.h"

namespace zorv {

namespace {

IRegisterTorrentTracker* TorrentTrackers() {
  return InterfaceBroker::Get<IRegisterTorrentTracker>(kModuleBittorrent, kIfaceTorrentTracker);
}

// The client's opening on 1119: a second byte of zero waits for more; a
// length byte followed by this header is the service's first request.
constexpr uint8_t kClientHeader[] = {0x08, 0x00, 0x10, 0x01};
// The server's first answer: a zero byte, a length byte, then this header;
// or the authentication service's greeting.
constexpr uint8_t kServerHeader[] = {0x08, 0xFE, 0x01, 0x18, 0x00};
constexpr uint8_t kAuthGreeting[] = {0x42, 0x10, 'a', 'u', 't', 'h', 0x00, 0x00};

// The game server's greeting on 3724: a 16-bit length of 48 in either
// byte order, then this text (without its terminating zero, which is the
// 50th byte).
constexpr char kWorldGreeting[] = "WORLD OF WARCRAFT CONNECTION - SERVER TO CLIENT";
constexpr uint64_t kWorldGreetingLength = sizeof kWorldGreeting - 1;
constexpr uint64_t kWorldGreetingPacket = 50;
constexpr uint16_t kWorldLengthBig = 0x0030;
constexpr uint16_t kWorldLengthLittle = 0x3000;

}  // namespace

uint32_t BlizzardInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

void BlizzardInspector::PushChildOf(lyx::intrusive_ptr<Conn>& conn, int32_t parent, int32_t child) {
  if (!conn) return;
  AppStack& stack = conn->app_stack;
  if (stack.Top() == child) return;
  if (stack.Top() != parent) stack.Push(parent, true);
  stack.Push(child, false);
}

void BlizzardInspector::OnBind() {
  if (IRegisterTorrentTracker* trackers = TorrentTrackers())
    trackers->Register(lyx::string(kTrackerPattern), protocol_id(kWow));
}

void BlizzardInspector::OnUnbind() {
  if (IRegisterTorrentTracker* trackers = TorrentTrackers()) trackers->Unregister(lyx::string(kTrackerPattern));
}

uint32_t BlizzardInspector::InspectBattleNet(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                             lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  if (v.start == 0) {
    if (v.direction == 0) {
      if (v.size >= 2 && v.At(1) == 0) return kMoreData;
      if (v.size >= 6 && v.At(0) == 0 && v.Equals(2, kClientHeader, sizeof kClientHeader)) return kMoreData;
    } else if ((v.At(0) == 0 && v.size >= 7 && v.Equals(2, kServerHeader, sizeof kServerHeader)) ||
               v.Equals(0, kAuthGreeting, sizeof kAuthGreeting)) {
      return PushWithParent<kBattleNet, kBnetGame>(parent, packet, tuple, conn);
    }
  }
  return Refuse(*conn, kBnetGame);
}

uint32_t BlizzardInspector::InspectWorldOfWarcraft(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  const uint16_t length = v.GetUInt16(0);
  const bool greeting = v.direction == 1 && v.size == kWorldGreetingPacket &&
                        (length == kWorldLengthBig || length == kWorldLengthLittle) && v.theirs == 0 && v.mine == 1 &&
                        v.Equals(2, kWorldGreeting, kWorldGreetingLength);
  if (!greeting) return Refuse(*conn, kWow);
  return Accept(*conn, kWow);
}

}  // namespace zorv
