// The handshake, one step per packet.
#include "winmx_inspector.h"

#include "framework/packet_view.h"
#include "zorv/conn.h"

namespace zorv {
namespace {

constexpr uint8_t kOpener = 0;
constexpr uint8_t kAccepter = 1;

// Each step: the direction and length of the packet that completes it.
struct StepPacket {
  uint8_t direction;
  uint64_t length;
};
constexpr StepPacket kGreeting = {kAccepter, 1};
constexpr StepPacket kNext[] = {
    {kOpener, 16},    // after kGreeted
    {kAccepter, 16},  // after kOpenerKey
    {kOpener, 19},    // after kAccepterKey
    {kAccepter, 6},   // after kOpenerLogin
    {kOpener, 25},    // after kAccepterReply: the last
};
constexpr char kGreetingByte = '1';
constexpr char kGet[] = "GET";
constexpr uint64_t kGetLength = 3;

}  // namespace

uint32_t WinMXInspector::GiveUp(uint64_t key) {
  handshakes_.Erase(key);
  return kNoMatch;
}

uint32_t WinMXInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadNewestPacketView(*conn);
  const uint64_t key = conn->GetKey();
  int32_t* entry = handshakes_.Find(key);
  if (!entry) {
    if (v.direction != kGreeting.direction || v.size != kGreeting.length || v.At(0) != kGreetingByte)
      return kNoMatch;
    return handshakes_.Learn(key, kGreeted) ? kMoreData : kNoMatch;
  }
  const int32_t step = *entry;
  if (step < kGreeted || step > kAccepterReply) return GiveUp(key);
  const StepPacket expected = kNext[step];
  if (v.direction != expected.direction || v.size != expected.length) {
    // A web request right after the greeting is the network's too.
    const bool web = step == kGreeted && v.direction == kOpener && v.Equals(0, kGet, kGetLength);
    GiveUp(key);
    if (!web) return kNoMatch;
    conn->app_stack.Push(protocol_id(), true);
    return kDone;
  }
  if (step == kAccepterReply) {
    GiveUp(key);
    conn->app_stack.Push(protocol_id(), true);
    return kDone;
  }
  *entry = step + 1;
  return kMoreData;
}

void WinMXInspector::OnEvent(lyx::intrusive_ptr<Conn>& conn, int) {
  if (conn) GiveUp(conn->GetKey());
}

}  // namespace zorv
