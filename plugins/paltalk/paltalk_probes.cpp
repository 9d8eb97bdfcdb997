// The four first-packet probes on every TCP connection.
#include "paltalk_inspector.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "framework/learnt_address.h"
#include "zorv/sync_events.h"
#include "framework/sync_serializers.h"

namespace zorv {

namespace {

// A chat server announcement: this prefix, a 4-byte IPv4 address and a
// big-endian port.
constexpr uint8_t kAnnouncementPrefix[] = {0xFF, 0x89, 0x00, 0x00, 0x00, 0x06};
constexpr uint64_t kAnnouncementSize = 12;
// The chat greeting: 6 bytes of any value, then this text.
constexpr char kGreeting[] = "Hello-From:PaLTALK";
constexpr uint64_t kGreetingOffset = 6;
constexpr uint64_t kGreetingSize = 24;
// The last 8 bytes of a 20-byte voice opening.
constexpr uint8_t kVoiceTrailer[] = {0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x02, 0xA6};
constexpr uint64_t kVoiceOpening = 20;
// The video marks at offsets 2 to 5.
constexpr uint8_t kVideoMarks[][4] = {{0x24, 0xB8, 0xE8, 0x0C}, {0x24, 0xC2, 0xE8, 0x0B}};
constexpr char kConnect[] = "CONNECT";
constexpr char kIntro[] = "INTRO";

// Bytes buffered from the read position of the packet's direction, and
// where they start.
uint64_t ReadAt(const FlowBuffer& b) { return b.read_position < b.Begin() ? b.Begin() : b.read_position; }

uint64_t TotalPackets(const Conn& conn) { return conn.buffers[0].PacketCount() + conn.buffers[1].PacketCount(); }

// The wait of the voice and video probes while fewer than `needed` bytes
// are buffered from the initiator: later packets keep waiting, a first
// packet only when its first two bytes allow it.
uint32_t WaitForOpening(FlowBuffer& b, uint64_t n, bool first_word_allows) {
  if (b.PacketCount() != 1 || (n >= 2 && first_word_allows)) {
    b.Sync();
    return kMoreData;
  }
  return kNoMatch;
}

}  // namespace

uint32_t PaltalkInspector::OnVoiceProbe(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->direction != 0) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t at = b.Begin();
  const uint64_t n = b.Size();
  if (n < 8) {
    const uint16_t word = b.GetUInt16(at);
    return WaitForOpening(b, n, word == 0x0000 || word == 0xFFFF);
  }
  const uint8_t kind = b.At(at + 4);
  const uint8_t codec = b.At(at + 5);
  if ((kind == 4 || kind == 5) && (codec == 0x92 || codec == 0x94)) return MarkVoice(parent, packet, tuple, conn);
  if (n == kVoiceOpening && b.ReverseCompare(b.End() - 1, kVoiceTrailer, sizeof kVoiceTrailer) == 0)
    return MarkVoice(parent, packet, tuple, conn);
  return kNoMatch;
}

uint32_t PaltalkInspector::OnVideoProbe(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn) {
  if (!conn || conn->direction != 0) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t at = b.Begin();
  const uint64_t n = b.Size();
  if (n < 6) return WaitForOpening(b, n, b.GetUInt16(at) == 0);
  for (const auto& mark : kVideoMarks)
    if (b.Compare(at + 2, mark, sizeof mark) == 0) return MarkVideo(parent, packet, tuple, conn);
  return kNoMatch;
}

uint32_t PaltalkInspector::OnChatProbe(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                       lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = ReadAt(b);
  const uint64_t n = b.End() - p;
  if (n == kAnnouncementSize && b.Compare(p, kAnnouncementPrefix, sizeof kAnnouncementPrefix) == 0) {
    if (conn->flags & ConnFlags::Follow) {
      Endpoint server;
      server.address = IpAddr(0, b.GetUInt32(p + 6));
      server.port = b.GetUInt16(p + 10);
      server.transport = 0;
      // An announcement of the unspecified address or port 0 would make
      // every TCP connection chat: nothing is learnt from it.
      if (IsLearnableEndpoint(server.address, server.port))
        PostSyncEvent(kChatServerEvent, &server, sizeof server);
    }
    return MarkChat(parent, packet, tuple, conn);
  }
  if (n == kGreetingSize && b.Compare(p + kGreetingOffset, kGreeting, sizeof kGreeting - 1) == 0)
    return MarkChat(parent, packet, tuple, conn);
  return kNoMatch;
}

uint32_t PaltalkInspector::OnFileProbe(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                       lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = ReadAt(b);
  const uint64_t n = b.End() - p;
  if (TotalPackets(*conn) == 1)
    return conn->direction == 1 && n >= 7 && b.Compare(p, kConnect, 7) == 0 ? kMoreData : kNoMatch;
  if (conn->direction == 0 && n >= 5 && b.Compare(p, kIntro, 5) == 0) return MarkFile(parent, packet, tuple, conn);
  return kNoMatch;
}

}  // namespace zorv
