#include "app_list_pusher.h"

#include "zorv/conn.h"

namespace zorv {

AppListPusher::AppListPusher(const int32_t* ids, uint32_t count) {
  for (uint32_t i = 0; ids && i < count && count_ < kMaxIds; ++i)
    if (ids[i] != 0) ids_[count_++] = ids[i];
}

uint32_t AppListPusher::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  for (uint32_t i = 0; i < count_; ++i) conn->app_stack.Push(ids_[i], true);
  return kDone;
}

bool AppListPusher::Pushes(const int32_t* ids, uint32_t count) const {
  uint32_t kept = 0;
  for (uint32_t i = 0; ids && i < count && kept < kMaxIds; ++i) {
    if (ids[i] == 0) continue;
    if (kept >= count_ || ids_[kept] != ids[i]) return false;
    ++kept;
  }
  return kept == count_;
}

}  // namespace zorv
