#include "title_table.h"
#include "zorv/runtime.h"

#include "framework/entry_age.h"

namespace zorv::citrix {

void TitleTable::Expire(uint64_t now_ms) {
  // The element list runs from the least to the most recently used.
  while (!map_.empty()) {
    auto oldest = map_.begin();
    const uint64_t stamp = oldest->second.stamp;
    if (AgeMs(stamp, now_ms) <= kIdleMs) break;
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
    if (map_.size() >= kMaxTitles) {
      map_.erase(map_.begin());
      CountTableEviction("citrix titles");
    }
    it = map_.insert({key, Entry{}});
    if (it == map_.end()) return false;
  }
  it->second.stamp = LatestStamp(it->second.stamp, now_ms);
  it->second.title = static_cast<lyx::string&&>(text);
  return true;
}

lyx::string TitleTable::Find(const IpAddr& client, const IpAddr& server, uint64_t now_ms) {
  // Stale titles go first, so a title unused for too long is not revived
  // by its own look-up.
  Expire(now_ms);
  auto it = map_.find(TitleKey{client, server});
  if (it == map_.end()) return lyx::string();
  if (AgeMs(it->second.stamp, now_ms) > kIdleMs) {
    map_.erase(it);
    return lyx::string();
  }
  it->second.stamp = LatestStamp(it->second.stamp, now_ms);
  return it->second.title;
}

}  // namespace zorv::citrix
