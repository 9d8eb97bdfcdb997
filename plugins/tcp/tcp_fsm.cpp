#include "tcp_fsm.h"

#include "tcp_dpi.h"
#include "framework/log.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

uint32_t ReadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// A retransmission needs more than this since the direction's last segment.
constexpr uint64_t kRetxGapMs = 30;

using Handler = void (*)(const uint8_t*, TcpDpi&, bool);

// Rows: state; columns: FIN, SYN, RST.
constexpr Handler kTable[8][3] = {
    {&TcpFsm::RcvErr, &TcpFsm::RcvSyn, &TcpFsm::RcvRst},   // CONNECTING
    {&TcpFsm::RcvErr, &TcpFsm::RcvSyn, &TcpFsm::RcvRst},   // SYN_WAIT
    {&TcpFsm::RcvErr, &TcpFsm::RcvSyn, &TcpFsm::RcvRst},   // ACK_WAIT
    {&TcpFsm::RcvFin1, &TcpFsm::RcvSyn, &TcpFsm::RcvRst},  // CONNECTED
    {&TcpFsm::RcvFin2, &TcpFsm::RcvErr, &TcpFsm::RcvRst},  // HALF_DISCONNECTED
    {&TcpFsm::RcvFin2, &TcpFsm::RcvErr, &TcpFsm::RcvRst},  // DISCONNECTED
    {&TcpFsm::RcvFin2, &TcpFsm::RcvErr, &TcpFsm::RcvRst},  // LAST_ACK
    {&TcpFsm::RcvErr, &TcpFsm::RcvErr, &TcpFsm::RcvErr},   // closed
};

unsigned KeyOf(TcpDpi& conn) { return static_cast<unsigned>(conn.GetKey()); }

}  // namespace

const char* TcpFsm::StateName(uint32_t state) {
  static const char* const kNames[8] = {"CONNECTING",   "SYN_WAIT",     "ACK_WAIT", "CONNECTED",
                                        "HALF_DISCONNECTED", "DISCONNECTED", "LAST_ACK", "CLOSED"};
  return state < 8 ? kNames[state] : "CLOSED";
}

void TcpFsm::SetConnState(TcpDpi& conn, uint32_t state) {
  ZORV_LOG_TRACE(ZORV_PLACE("TcpFsm::SetConnState"), "ConnId:%u transition: %s -> %s", KeyOf(conn),
                 StateName(conn.conn_state), StateName(state));
  conn.conn_state = state;
}

bool TcpFsm::OpensAnotherConversation(const uint8_t* header, const TcpDpi& conn) {
  if (!(header[13] & kSyn)) return false;
  if (conn.conn_state == kLastAck) return true;
  if (conn.conn_state < kConnected || conn.conn_state > kLastAck) return false;
  const TcpDirection& D = conn.dirs[conn.direction & 1];
  const TcpDirection& O = conn.dirs[1 - (conn.direction & 1)];
  if (D.segments == 0 || ReadBe32(header + 4) == D.initial) return false;
  // A SYN-ACK that acknowledges the other side's SYN answers the handshake
  // already seen (servers and middleboxes that answer a retried SYN again,
  // with another number, while the first answer carries the conversation).
  return !((header[13] & kAck) && O.segments != 0 && ReadBe32(header + 8) == O.initial + 1);
}

uint16_t TcpFsm::ParseMss(const uint8_t* header, uint32_t header_length) {
  if (!header || header_length <= 20) return 0;
  const uint32_t data_offset = 4u * (header[12] >> 4);
  const uint32_t end = data_offset < header_length ? data_offset : header_length;
  uint32_t i = 20;
  while (i < end) {
    const uint8_t kind = header[i];
    if (kind == 0) break;
    if (kind == 1) {
      ++i;
      continue;
    }
    if (end - i < 2) break;
    const uint8_t len = header[i + 1];
    if (len < 2 || len > end - i) break;
    if (kind == 2 && len == 4) return ReadBe16(header + i + 2);
    i += len;
  }
  return 0;
}

void TcpFsm::RcvSyn(const uint8_t*, TcpDpi& conn, bool) { SetConnState(conn, kSynWait); }

void TcpFsm::RcvFin1(const uint8_t* header, TcpDpi& conn, bool retx) {
  if (!retx) {
    SetConnState(conn, kHalfDisconnected);
    return;
  }
  ZORV_LOG_TRACE(ZORV_PLACE("TcpFsm::RcvFin1"), "ConnId:%u Retx fin1: expected seq:%u received seq:%u", KeyOf(conn),
                 conn.dirs[conn.direction & 1].next, ReadBe32(header + 4));
}

void TcpFsm::RcvFin2(const uint8_t* header, TcpDpi& conn, bool retx) {
  if (!retx) {
    SetConnState(conn, kDisconnected);
    return;
  }
  ZORV_LOG_TRACE(ZORV_PLACE("TcpFsm::RcvFin2"), "ConnId:%u Retx fin2: expected seq:%u received seq:%u", KeyOf(conn),
                 conn.dirs[conn.direction & 1].next, ReadBe32(header + 4));
}

void TcpFsm::RcvRst(const uint8_t*, TcpDpi& conn, bool) {
  SetConnState(conn, kDisconnected);
  conn.conn_state = kClosed;
}

void TcpFsm::RcvErr(const uint8_t*, TcpDpi& conn, bool) {
  ZORV_LOG_INFO(ZORV_PLACE("TcpFsm::RcvErr"), "ConnId:%u RcvErr in %s", KeyOf(conn), StateName(conn.conn_state));
  conn.conn_state = kClosed;
}

uint64_t TcpFsm::HandleSegment(const uint8_t* header, uint32_t header_length, uint32_t& len, TcpDpi& conn,
                               bool& retx) {
  retx = false;
  const uint8_t d = conn.direction & 1;
  TcpDirection& D = conn.dirs[d];
  TcpDirection& O = conn.dirs[1 - d];
  const uint32_t seq = ReadBe32(header + 4);
  const uint32_t ack = ReadBe32(header + 8);
  const uint8_t flags = header[13];
  const uint16_t window = ReadBe16(header + 14);
  const bool syn = flags & kSyn, fin = flags & kFin, rst = flags & kRst, ackf = flags & kAck;

  // 1-2: the end of the segment in sequence space; a direction first seen
  // without its SYN starts just before its first segment.
  const uint32_t end = seq + len + ((syn || fin) ? 1 : 0);
  const uint32_t count = D.segments++;
  if (count == 0 && !syn) {
    D.next = end;
    D.initial = seq - 1;
    D.highest = seq - 1;
    D.acknowledgement = ack;
    O.acknowledgement = seq;
  }

  // 3: keep-alives and zero-window probes carry nothing.
  if (!syn && !fin && !rst && len <= 1) {
    if (seq == D.next - 1 || (len == 1 && seq == D.next && window == 0)) {
      len = 0;
      return 0;
    }
  }

  const uint64_t t = now();
  if (!syn) {
    if (seq == D.next) {
      D.next = end;
    } else if (After(seq, D.next)) {
      D.next = end;
      if (len > 0)
        ZORV_LOG_TRACE(ZORV_PLACE("TcpFsm::HandleSegment"), "ConnId:%u Future seq:%u %u bytes", KeyOf(conn), seq,
                       len);
    } else if ((seq == D.highest || (!fin && !rst)) && t > D.last_segment_ms && t - D.last_segment_ms > kRetxGapMs) {
      retx = true;
      if (len > 0)
        ZORV_LOG_TRACE(ZORV_PLACE("TcpFsm::HandleSegment"), "ConnId:%u Out-of-order data: seq:%u %u bytes",
                       KeyOf(conn), seq, len);
    }
  } else {
    D.initial = seq;
    D.highest = seq;
    D.next = end;
    D.mss = ParseMss(header, header_length);
    if (ackf) {
      D.acknowledgement = ack;
      O.acknowledgement = seq + 1;
    }
  }
  D.last_segment_ms = t;

  // 7: control flags.  Any RST takes the RST column (SYN+RST included), SYN
  // takes precedence over FIN.
  if (syn || fin || rst) {
    const int column = rst ? 2 : (syn ? 1 : 0);
    kTable[conn.conn_state < 8 ? conn.conn_state : kClosed][column](header, conn, retx);
  }

  if (ackf) {
    if (After(ack, D.acknowledgement)) D.acknowledgement = ack;
    if (!retx) {
      switch (conn.conn_state) {
        case kConnecting:
        case kSynWait: SetConnState(conn, kAckWait); break;
        case kAckWait: SetConnState(conn, kConnected); break;
        case kDisconnected: SetConnState(conn, kLastAck); break;
        case kLastAck:
          if (D.acknowledgement == O.next && O.acknowledgement == D.next) conn.conn_state = kClosed;
          break;
        default: break;
      }
    }
  }

  if (After(seq, D.highest)) {
    if (seq < D.highest) ++D.wraps;
    D.highest = seq;
  }

  if (len == 0) return 0;
  if (seq == D.initial && D.wraps == 0) return 0;
  const int64_t offset = (static_cast<int64_t>(D.wraps) << 32) + static_cast<int64_t>(seq) -
                         static_cast<int64_t>(D.initial) - 1;
  if (offset < 0) {
    // Before the initial sequence (a reordered capture, a missed first
    // segment): its bytes have no place in the stream; the connection goes on.
    len = 0;
    return 0;
  }
  return static_cast<uint64_t>(offset);
}

}  // namespace zorv
