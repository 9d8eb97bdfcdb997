#include "smtp_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

// Bytes buffered without a gap from the stream's first byte (0 when that
// byte is gone).
uint64_t FromStart(const FlowBuffer& b) { return b.End() > 0 && b.Begin() == 0 ? b.End() : 0; }

// The first n = min(h, length) bytes equal one of the words.
bool StartsLike(const FlowBuffer& b, uint64_t h, const char* a, const char* c, uint64_t length, bool nocase) {
  const uint64_t n = h < length ? h : length;
  if (n == 0) return false;
  if (nocase) return b.CaseCompare(0, a, n) == 0 || b.CaseCompare(0, c, n) == 0;
  return b.Compare(0, a, n) == 0 || b.Compare(0, c, n) == 0;
}

}  // namespace

uint32_t SmtpInspector::Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  uint32_t result;
  if (conn->GetDirection() & 1) {
    // The greeting alone never decides: the client's first command does.
    FlowBuffer& server = conn->DirectionBuffer();
    const uint64_t h = FromStart(server);
    if (h == 0) return kMoreData;
    if (!StartsLike(server, h, "220", "554", 3, false)) {
      result = kNoMatch;
    } else {
      if (h < 3) server.Sync();
      return kMoreData;
    }
  } else if (conn->OtherBuffer().End() == 0) {
    result = kNoMatch;
  } else {
    FlowBuffer& client = conn->DirectionBuffer();
    const uint64_t h = FromStart(client);
    if (!StartsLike(client, h, "HELO", "EHLO", 4, true)) {
      result = kNoMatch;
    } else if (h >= 4) {
      result = conn->OtherBuffer().End() >= 3 ? kDone : kNoMatch;
    } else {
      client.Sync();
      return kMoreData;
    }
  }
  if (result == kNoMatch) {
    conn->app_stack.ResetCurrent(protocol_id());
    return kNoMatch;
  }
  PushProtocolUnlessTop(conn, protocol_id());
  if (!AttributesWanted(*conn)) return kDone;
  lyx::intrusive_ptr<SmtpDpi> dpi(new (kLocalPool) SmtpDpi(this, this));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return kDone;
  }
  return dpi->Inspect(parent, packet, tuple, conn);
}

}  // namespace zorv
