#include "skype_tables.h"
#include "zorv/runtime.h"

#include <cstdio>

#include "framework/entry_age.h"
#include "zorv/crypto.h"

namespace zorv {
namespace skype {

namespace {
constexpr char kUserHashPrefix[] = "Kv8Tqz";
}  // namespace

void HostHistory::Purge(uint64_t now) {
  if (now < last_purge_ + kPurgeIntervalMs) return;
  last_purge_ = now;
  while (map_.size() > 0) {
    auto oldest = map_.begin();
    if (AgeMs(oldest->second.last_time, now) < kLifetimeMs) break;
    map_.erase(oldest);
  }
}

HostHistory::Entry* HostHistory::Find(const IpAddr& address, uint64_t now) {
  Purge(now);
  if (map_.size() == 0) return nullptr;
  auto it = map_.find(address);
  if (it == map_.end()) return nullptr;
  it->second.last_time = LatestStamp(it->second.last_time, now);
  return &it->second;
}

HostHistory::Entry* HostHistory::Insert(const IpAddr& address, uint64_t now) {
  if (Entry* e = Find(address, now)) return e;
  while (map_.size() >= kMaxHosts) {
    map_.erase(map_.begin());
    CountTableEviction("skype hosts");
  }
  Entry fresh;
  fresh.last_time = now;
  auto it = map_.insert({address, fresh});
  return it == map_.end() ? nullptr : &it->second;
}

lyx::intrusive_ptr<UserEntry> HostHistory::FindOrInsert(const IpAddr& address, uint64_t now) {
  Entry* e = Insert(address, now);
  return e ? e->user : lyx::intrusive_ptr<UserEntry>();
}

void HostHistory::SetState(const IpAddr& address, const lyx::intrusive_ptr<UserEntry>& user, uint64_t now) {
  Entry* e = Insert(address, now);
  if (!e) return;
  if (user) {
    e->user = user;
    e->state = kBound;
  } else {
    e->state = kAuthenticated;
  }
}

bool HostHistory::Contains(const IpAddr& address, uint64_t now) { return Find(address, now) != nullptr; }

void LearntEndpoints::Purge(uint64_t now) {
  if (now < last_purge_ + kPurgeIntervalMs) return;
  last_purge_ = now;
  while (map_.size() > 0) {
    auto oldest = map_.begin();
    if (AgeMs(oldest->second, now) < kLifetimeMs) break;
    map_.erase(oldest);
  }
}

void LearntEndpoints::Add(const IpAddr& address, uint16_t port, uint64_t now) {
  Purge(now);
  const EndpointKey key{address, port};
  auto it = map_.find(key);
  if (it != map_.end()) {
    it->second = LatestStamp(it->second, now);
    return;
  }
  while (map_.size() >= kMaxEntries) {
    map_.erase(map_.begin());
    CountTableEviction("skype endpoints");
  }
  map_.insert({key, now});
}

bool LearntEndpoints::Match(const Tuple& tuple, uint64_t now) {
  Purge(now);
  if (map_.size() == 0) return false;  // asked for every packet of every connection
  for (const EndpointKey& key : {EndpointKey{tuple.src, tuple.sport}, EndpointKey{tuple.dst, tuple.dport}}) {
    auto it = map_.find(key);
    if (it == map_.end()) continue;
    if (AgeMs(it->second, now) >= kLifetimeMs) {
      map_.erase(it);
      continue;
    }
    it->second = LatestStamp(it->second, now);
    return true;
  }
  return false;
}

lyx::string ComputeUserHash(const char* name, uint64_t length) {
  lyx::string out;
  MD5_CTX ctx;
  unsigned char digest[kMd5DigestLength];
  if (!name || !MD5_Init(&ctx) || !MD5_Update(&ctx, kUserHashPrefix, sizeof kUserHashPrefix - 1) ||
      !MD5_Update(&ctx, name, length) || !MD5_Final(digest, &ctx))
    return out;
  static const char kHex[] = "0123456789abcdef";
  char text[2 * kMd5DigestLength];
  for (int i = 0; i < kMd5DigestLength; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  out.append(text, sizeof text);
  return out;
}

void FormatAddress(const IpAddr& a, char* out, uint64_t size) {
  if (a.IsV4() && a.V4() != 0) {
    const uint32_t v = a.V4();
    std::snprintf(out, size, "%u.%u.%u.%u", v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255);
    return;
  }
  std::snprintf(out, size, "%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x", unsigned(a.hi >> 48), unsigned(a.hi >> 32) & 0xFFFF,
                unsigned(a.hi >> 16) & 0xFFFF, unsigned(a.hi) & 0xFFFF, unsigned(a.lo >> 48), unsigned(a.lo >> 32) & 0xFFFF,
                unsigned(a.lo >> 16) & 0xFFFF, unsigned(a.lo) & 0xFFFF);
}

}  // namespace skype
}  // namespace zorv
