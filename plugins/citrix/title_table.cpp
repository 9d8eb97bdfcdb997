#include "title_table.h"

#include <algorithm>

namespace zorv::citrix {

namespace {
// Whether a title stamped at `stamp` is idle at `now_ms`.  A replicated
// title is stored at the time it was posted, which can lie before this
// worker's own stamps: stamps are not in order along the table, so a
// look-up checks the idleness itself (the expiry stops at the first young
// entry), and a store never makes an entry older.
bool Idle(uint64_t stamp, uint64_t now_ms) { return now_ms >= stamp && now_ms - stamp > TitleTable::kIdleMs; }
}  // namespace

void TitleTable::Expire(uint64_t now_ms) {
  // The element list runs from the least to the most recently used.
  while (!map_.empty()) {
    auto oldest = map_.begin();
    const uint64_t stamp = oldest->second.stamp;
    if (now_ms < stamp || now_ms - stamp <= kIdleMs) break;
    map_.erase(oldest);
  }
}

bool TitleTable::Store(const IpAddr& client, const IpAddr& server, const char* title, uint64_t length,
                       uint64_t now_ms) {
  if (!title || length == 0) return false;
  lyx::string text(title, length);
  if (text.size() != length) return false;
  Expire(now_ms);
  const TitleKey key{client, server};
  auto it = map_.find(key);
  if (it == map_.end()) {
    if (map_.size() >= kMaxTitles) map_.erase(map_.begin());
    it = map_.insert({key, Entry{}});
    if (it == map_.end()) return false;
    it->second.stamp = now_ms;
  } else {
    it->second.stamp = Idle(it->second.stamp, now_ms) ? now_ms : std::max(it->second.stamp, now_ms);
  }
  it->second.title = static_cast<lyx::string&&>(text);
  return true;
}

lyx::string TitleTable::Find(const IpAddr& client, const IpAddr& server, uint64_t now_ms) {
  // Stale titles go first, so a title unused for too long is not revived
  // by its own look-up.
  Expire(now_ms);
  auto it = map_.find(TitleKey{client, server});
  if (it == map_.end()) return lyx::string();
  if (Idle(it->second.stamp, now_ms)) {
    map_.erase(it);
    return lyx::string();
  }
  it->second.stamp = std::max(it->second.stamp, now_ms);
  return it->second.title;
}

}  // namespace zorv::citrix
