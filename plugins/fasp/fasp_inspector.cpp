#include "fasp_inspector.h"
#include "zorv/runtime.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/murb_c.h"

namespace zorv {

namespace {

// A datagram that may carry an identifier, and where its first hyphen lies.
constexpr uint64_t kLeastDatagram = 64;
constexpr uint64_t kFirstHyphenFrom = 16;
constexpr uint64_t kFirstHyphenTo = 32;

}  // namespace

bool FaspSessionId::operator==(const FaspSessionId& o) const { return murb_memcmp(text, o.text, kLength) == 0; }

bool FindSessionId(const FlowBuffer& b, FaspSessionId& out) {
  const uint64_t p = b.read_position < b.Begin() ? b.Begin() : b.read_position;
  if (b.End() - p < kLeastDatagram) return false;
  const uint64_t h = b.Find(p + kFirstHyphenFrom, static_cast<uint8_t>('-'), p + kFirstHyphenTo);
  if (h >= p + kFirstHyphenTo) return false;
  if (b.At(h + 5) != '-' || b.At(h + 10) != '-' || b.At(h + 15) != '-') return false;
  if (!b.Copy(out.text, h - 8, FaspSessionId::kLength)) return false;
  for (char c : out.text)
    if (c == 0) return false;
  return true;
}

void FaspInspector::Forget(uint64_t key) {
  if (auto* n = sessions_.find(key)) sessions_.erase(n);
}

uint32_t FaspInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint64_t key = conn->GetKey();
  FaspSessionId id;
  if (!FindSessionId(conn->DirectionBuffer(), id)) {
    Forget(key);
    return kNoMatch;
  }
  auto* entry = sessions_.find(key);
  if (conn->OtherBuffer().End() == 0) {
    if (entry) {
      if (entry->value.second == id) return kMoreData;
      sessions_.erase(entry);
      return kNoMatch;
    }
    // The oldest connection (the smallest key) makes room.
    if (sessions_.size() >= kMaxSessions) {
      sessions_.erase(sessions_.first());
      CountTableEviction("fasp sessions");
    }
    sessions_.insert(key, id);  // without a node the answer is refused
    return kMoreData;
  }
  // Leaving the chain either way: the entry is of no further use.
  const bool same = entry && entry->value.second == id;
  if (entry) sessions_.erase(entry);
  if (!same) return kNoMatch;
  PushProtocolAlways(conn, protocol_id());
  return kDone;
}

void FaspInspector::OnEvent(lyx::intrusive_ptr<Conn>& conn, int) {
  if (conn) Forget(conn->GetKey());
}

}  // namespace zorv
