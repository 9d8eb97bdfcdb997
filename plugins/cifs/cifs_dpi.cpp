#include "cifs_dpi.h"

#include "value_dispatch.h"

#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/inspector_callback.h"
#include "zorv/parent_dpi.h"

namespace zorv {
namespace cifs {

namespace {

constexpr uint64_t kSessionHeader = 4;
constexpr uint8_t kSessionMessage = 0x00;
constexpr uint8_t kSessionRequest = 0x81;
constexpr uint64_t kNameHeader = 12;
constexpr uint64_t kDatagramHeader = 14;
constexpr uint64_t kNone = ~uint64_t{0};

}  // namespace

template <auto Self>
void CifsDpi::Follow(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn) {
  if (!parent) return;
  const uint32_t d = conn->GetDirection() & 1;
  parent->AddCallback(conn, d, InspectorCallback::Bind<Self>(this), Inspector::Data);
  parent->AddCallback(conn, d ^ 1, InspectorCallback::Bind<Self>(this), Inspector::Data);
}

template <auto Self>
uint32_t CifsDpi::Decide(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, const HandlerMap<NetbiosMsg>& service) {
  if (watch_ && conn->DirectionBuffer().PacketCount() >= kWatchPackets) watch_ = false;
  if (watch_) {
    Follow<Self>(parent, conn);
    return kKeep;
  }
  if (!(conn->flags & ConnFlags::Metadata)) return kDone;
  if (service.empty() && owner_->smb_map().empty()) return kDone;
  Follow<Self>(parent, conn);
  return kKeepAttributes;
}

void CifsDpi::ReadSessionMessages(Conn& conn) {
  NetbiosMsg& s = session_[conn.GetDirection() & 1];
  FlowBuffer& b = conn.DirectionBuffer();
  if (s.cursor == 0) s.cursor = b.Begin();
  while (s.cursor < b.End()) {
    if (!s.InProgress()) {
      const uint64_t o = s.cursor;
      if (o + kSessionHeader > b.End()) {
        Keep(o);
        break;
      }
      // Port 445 frames by a zero byte and a 24-bit length; the NetBIOS
      // session service by a type byte and a 17-bit length (the E bit of
      // the flags byte extends it).
      const uint64_t length =
          direct_ ? b.GetUInt24(o + 1) : (uint64_t{b.At(o + 1) & 1u} << 16) | b.GetUInt16(o + 2);
      s.buffer = &b;
      s.begin = o;
      s.payload_begin = o + kSessionHeader;
      s.end = s.payload_end = o + kSessionHeader + length;
      s.key = b.At(o);
      s.second_name = 0;
      if (s.key == kSessionRequest && length != 0) {
        if (s.payload_begin >= b.End()) {
          s.ClearMessage();
          Keep(o);
          break;
        }
        // After the called name's length byte, its label and its zero;
        // a length byte that points past the payload leaves no calling name.
        s.second_name = MinOffset(s.payload_begin + b.At(s.payload_begin) + 2, s.payload_end);
      }
    }
    RunHandlers(owner_->session_map(), s.key, s);
    if (s.key == kSessionMessage) InspectSmb(conn, s.payload_begin, s.end);
    s.cursor = MinOffset(s.end, b.End());
    if (b.End() >= s.end) s.ClearMessage();
  }
}

uint32_t CifsDpi::InspectSession(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  keep_from_ = kNone;
  ReadSessionMessages(*conn);
  if (keep_from_ != kNone) {
    b.read_position = keep_from_;
    b.Sync();
  } else {
    b.read_position = b.End();
  }
  return Decide<&CifsDpi::InspectSession>(parent, conn, owner_->session_map());
}

uint32_t CifsDpi::InspectNameService(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.LastDeliveredOffset();
  if (b.End() - p >= kNameHeader) {
    NetbiosMsg m;
    m.buffer = &b;
    m.cursor = m.begin = p;
    m.end = b.End();
    m.key = b.GetUInt16(p + 2) >> 11;
    RunHandlers(owner_->name_map(), m.key, m);
  }
  if (!(conn->flags & ConnFlags::Metadata)) return kDone;
  Follow<&CifsDpi::InspectNameService>(parent, conn);
  return kKeepAttributes;
}

uint32_t CifsDpi::InspectDatagram(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.LastDeliveredOffset();
  const uint64_t end = b.End();
  if (end - p >= kDatagramHeader) {
    const uint8_t type = b.At(p);
    NetbiosMsg m;
    m.buffer = &b;
    m.cursor = m.begin = p;
    m.end = end;
    m.key = type;
    RunHandlers(owner_->datagram_map(), type, m);
    // Direct unique, direct group and broadcast datagrams, first fragment:
    // the user data after the source and destination names is SMB.
    const bool carries_data = type >= 0x10 && type <= 0x12 && (b.At(p + 1) & 0x02) != 0;
    const uint64_t length = b.GetUInt16(p + 10);
    if (carries_data && length + kDatagramHeader == end - p && length >= 5) {
      uint64_t q = p + kDatagramHeader;
      for (int name = 0; name < 2 && q < end; ++name) q += b.At(q) + 2;
      if (q < end) InspectSmb(*conn, q, end);
    }
  }
  return Decide<&CifsDpi::InspectDatagram>(parent, conn, owner_->datagram_map());
}

bool CifsDpi::InspectSmb(Conn& conn, uint64_t begin, uint64_t end) {
  SmbMsg& r = smb_[conn.GetDirection() & 1];
  FlowBuffer& b = conn.DirectionBuffer();
  if (!r.InProgress()) {
    if (end < begin || end - begin < 4) return false;
    if (begin + 4 > b.End()) {
      Keep(begin);
      return false;
    }
    const uint8_t magic = b.At(begin);
    if ((magic != 0xFF && magic != 0xFE) || b.Compare(begin + 1, "SMB", 3) != 0) return false;
    if (watch_) owner_->MarkCifs(conn);
    r.buffer = &b;
    r.cursor = r.begin = begin;
    r.end = end;
    r.version = magic == 0xFF ? 1 : 2;
  }
  if (r.cursor == r.begin) {
    const Parse parsed = r.version == 1 ? ParseSmb1Header(conn, r) : ParseSmb2Header(r);
    if (parsed == Parse::kWait) {
      Keep(r.begin);
      return false;
    }
    if (parsed == Parse::kMalformed) {
      r.ClearMessage();
      return false;
    }
  }
  RunHandlers(owner_->smb_map(), r.Key(), r);
  r.cursor = MinOffset(r.end, b.End());
  if (b.End() >= r.end) r.ClearMessage();
  return true;
}

}  // namespace cifs
}  // namespace zorv
