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
  // The pair's own title is renewed first, then the titles idle too long
  // go: a look-up always finds a title still in the table.
  lyx::string title;
  auto it = map_.find(TitleKey{client, server});
  if (it != map_.end()) {
    it->second.stamp = LatestStamp(it->second.stamp, now_ms);
    title = it->second.title;
  }
  Expire(now_ms);
  return title;
}

}  // namespace zorv::citrix
