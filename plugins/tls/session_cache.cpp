#include "session_cache.h"

#include "zorv/configuration.h"
#include "zorv/memtag_guard.h"
#include "zorv/murb_c.h"
#include "zorv/sync_event.h"
#include "zorv/sync_events.h"
#include "tls_ids.h"

namespace zorv {
namespace tls {

namespace {

constexpr uint16_t kTlsSubTag = 8;

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  murb_memcpy(&v, p, 4);
  return v;
}

// A host-order number of `width` bytes (8 or 4) to big-endian or back.
void Swap(const uint8_t* in, uint8_t* out, unsigned width, bool to_wire) {
  uint64_t v = 0;
  if (to_wire) {
    if (width == 8) {
      murb_memcpy(&v, in, 8);
    } else {
      uint32_t w;
      murb_memcpy(&w, in, 4);
      v = w;
    }
    for (unsigned i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
    return;
  }
  for (unsigned i = 0; i < width; ++i) v = v << 8 | in[i];
  if (width == 8) {
    murb_memcpy(out, &v, 8);
  } else {
    uint32_t w = static_cast<uint32_t>(v);
    murb_memcpy(out, &w, 4);
  }
}

bool Serialize(const void* in, uint32_t n, void* out, uint32_t m) { return SessionCache::Convert(in, n, out, m, true); }
bool Deserialize(const void* in, uint32_t n, void* out, uint32_t m) {
  return SessionCache::Convert(in, n, out, m, false);
}

// The 24 header bytes: address, then two 32-bit numbers.
bool AppendHeader(lyx::string& payload, const IpAddr& client, uint32_t a, uint32_t b) {
  return payload.append(reinterpret_cast<const char*>(&client.hi), 8) &&
         payload.append(reinterpret_cast<const char*>(&client.lo), 8) &&
         payload.append(reinterpret_cast<const char*>(&a), 4) && payload.append(reinterpret_cast<const char*>(&b), 4);
}

IpAddr ReadAddress(const uint8_t* p) {
  IpAddr a;
  murb_memcpy(&a.hi, p, 8);
  murb_memcpy(&a.lo, p + 8, 8);
  return a;
}

}  // namespace

bool Session::operator==(const Session& o) const {
  return client_ == o.client_ && id_.size() == o.id_.size() &&
         (id_.empty() || murb_memcmp(id_.c_str(), o.id_.c_str(), id_.size()) == 0);
}

uint32_t SessionHash::operator()(const Session& s) const {
  const IpAddr& a = s.client();
  uint32_t h = static_cast<uint32_t>(a.hi >> 32) + static_cast<uint32_t>(a.hi) + static_cast<uint32_t>(a.lo >> 32) +
               static_cast<uint32_t>(a.lo);
  const lyx::string& id = s.id();
  if (id.size() >= 4) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(id.c_str());
    h += uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
  return h;
}

bool SessionCache::ValidateLimit(const char* key, const char* old_value, const char* new_value) {
  (void)key, (void)old_value;
  if (!new_value) return false;
  int v = murb_atoi(new_value);
  return v >= static_cast<int>(kMinLimit) && v <= static_cast<int>(kMaxLimit);
}

bool SessionCache::InitPlugin() {
  return Configuration::RegisterValidator(kLimitKey, &ValidateLimit) &&
         Configuration::SetItem(lyx::string(kLimitKey), kDefaultLimit) &&
         DistributedSyncEvent::RegisterSyncSerialization(kTlsSessionAddEvent, &WireSize, &Serialize, &WireSize,
                                                         &Deserialize) &&
         DistributedSyncEvent::RegisterSyncSerialization(kTlsSessionRemoveEvent, &WireSize, &Serialize,
                                                         &WireSize, &Deserialize);
}

void SessionCache::OnLimit(void* object, const char* key, const char* previous, const char* value) {
  (void)key, (void)previous;
  int v = value ? murb_atoi(value) : 0;
  if (v > 0) static_cast<SessionCache*>(object)->limit_ = static_cast<uint32_t>(v);
}

bool SessionCache::InitThread() {
  OnLimit(this, kLimitKey, nullptr, Configuration::GetItem(kLimitKey).c_str());
  bool store = RegisterSyncHandler(kTlsSessionAddEvent, this, [](void* c, const void* p, uint32_t n) {
    static_cast<SessionCache*>(c)->OnStore(p, n);
  });
  bool rename = RegisterSyncHandler(kTlsSessionRemoveEvent, this, [](void* c, const void* p, uint32_t n) {
    static_cast<SessionCache*>(c)->OnRename(p, n);
  });
  if (!store || !rename) return false;
  listening_ = Configuration::AddListener(kLimitKey, lyx::intrusive_ptr<SessionCache>(this), &OnLimit);
  return listening_;
}

void SessionCache::ExitThread() {
  ClearSyncHandler(kTlsSessionAddEvent, this);
  ClearSyncHandler(kTlsSessionRemoveEvent, this);
  if (listening_) Configuration::RemoveListener(kLimitKey, lyx::intrusive_ptr<SessionCache>(this), &OnLimit);
  listening_ = false;
}

const AppStack* SessionCache::Lookup(const IpAddr& client, const lyx::string& id) {
  auto it = map_.find(Session(client, id.c_str(), id.size()));
  return it == map_.end() ? nullptr : &it->second;
}

AppStack::const_iterator SessionCache::RangeStart(const AppStack& stack, int32_t ssl_id) {
  for (auto it = stack.begin(); it != stack.end(); ++it)
    if (*it == ssl_id) return ++it;
  return stack.begin();
}

bool SessionCache::BuildStore(const IpAddr& client, const lyx::string& id, const AppStack& stack, int32_t ssl_id,
                              lyx::string& payload) {
  const AppStack::const_iterator from = RangeStart(stack, ssl_id);
  uint32_t n = 0;
  for (auto it = from; it != stack.end(); ++it) ++n;
  if (n == 0 || id.size() > kMaxPayload - kHeaderSize || 4ull * n > kMaxPayload - kHeaderSize - id.size())
    return false;
  lyx::string out;
  if (!AppendHeader(out, client, n, static_cast<uint32_t>(stack.Current()))) return false;
  for (auto it = from; it != stack.end(); ++it) {
    int32_t v = *it;
    if (!out.append(reinterpret_cast<const char*>(&v), 4)) return false;
  }
  if (!out.append(id)) return false;
  payload = static_cast<lyx::string&&>(out);
  return true;
}

bool SessionCache::BuildRename(const IpAddr& client, const lyx::string& old_id, const lyx::string& new_id,
                               lyx::string& payload) {
  if (old_id.size() > kMaxPayload - kHeaderSize || new_id.size() > kMaxPayload - kHeaderSize - old_id.size())
    return false;
  lyx::string out;
  if (!AppendHeader(out, client, static_cast<uint32_t>(old_id.size()), static_cast<uint32_t>(new_id.size())) ||
      !out.append(old_id) || !out.append(new_id))
    return false;
  payload = static_cast<lyx::string&&>(out);
  return true;
}

bool SessionCache::PostStore(const IpAddr& client, const lyx::string& id, const AppStack& stack, int32_t ssl_id) {
  lyx::string payload;
  return BuildStore(client, id, stack, ssl_id, payload) &&
         PostSyncEvent(kTlsSessionAddEvent, payload.c_str(), static_cast<uint32_t>(payload.size()));
}

bool SessionCache::PostRename(const IpAddr& client, const lyx::string& old_id, const lyx::string& new_id) {
  lyx::string payload;
  return BuildRename(client, old_id, new_id, payload) &&
         PostSyncEvent(kTlsSessionRemoveEvent, payload.c_str(), static_cast<uint32_t>(payload.size()));
}

void SessionCache::OnServerSessionId(const IpAddr& client, const lyx::string& server_id, lyx::string& id,
                                     bool& present) {
  if (server_id.empty()) return;
  present = true;
  if (id.empty() || !Lookup(client, id)) {
    id = server_id;
    return;
  }
  if (!(Session(client, id.c_str(), id.size()) == Session(client, server_id.c_str(), server_id.size())))
    PostRename(client, id, server_id);
  id = lyx::string();
}

void SessionCache::StoreSession(const IpAddr& client, lyx::string& id, const AppStack& stack, int32_t ssl_id) {
  if (id.empty() || !stack.Contains(ssl_id) || RangeStart(stack, ssl_id) == stack.end()) return;
  PostStore(client, id, stack, ssl_id);
  id = lyx::string();
}

bool SessionCache::Convert(const void* input, uint32_t input_size, void* output, uint32_t output_size, bool to_wire) {
  if (!input || !output || input_size < kHeaderSize || output_size < input_size) return false;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint8_t* out = static_cast<uint8_t*>(output);
  Swap(in, out, 8, to_wire);
  Swap(in + 8, out + 8, 8, to_wire);
  Swap(in + 16, out + 16, 4, to_wire);
  Swap(in + 20, out + 20, 4, to_wire);
  if (input_size > kHeaderSize) murb_memcpy(out + kHeaderSize, in + kHeaderSize, input_size - kHeaderSize);
  return true;
}

void SessionCache::Trim() {
  while (map_.size() != 0 && map_.size() >= limit_) map_.erase(map_.begin());
}

void SessionCache::OnStore(const void* payload, uint32_t size) {
  MemTagGuard sub(MemTagGuard::kSubTag, kTlsSubTag);
  MemTagGuard category = MemCategory(kMemTlsSessions);
  if (!payload || size < kHeaderSize) return;
  const uint8_t* p = static_cast<const uint8_t*>(payload);
  const uint32_t n = Load32(p + 16);
  if (n > (size - kHeaderSize) / 4) return;  // the identifiers must lie in the payload
  const uint32_t id_at = kHeaderSize + 4 * n;
  lyx::pair<Session, AppStack> entry;
  entry.first = Session(ReadAddress(p), reinterpret_cast<const char*>(p + id_at), size - id_at);
  if (entry.first.id().size() != size - id_at) return;  // no memory for the key
  for (uint32_t i = 0; i < n; ++i) entry.second.Push(static_cast<int32_t>(Load32(p + kHeaderSize + 4 * i)), true);
  entry.second.SetCurrent(static_cast<int32_t>(Load32(p + 20)));
  auto it = map_.insert(entry);
  if (it != map_.end()) it->second.SetCurrent(entry.second.Current());
  Trim();
}

void SessionCache::OnRename(const void* payload, uint32_t size) {
  MemTagGuard sub(MemTagGuard::kSubTag, kTlsSubTag);
  if (!payload || size < kHeaderSize) return;
  const uint8_t* p = static_cast<const uint8_t*>(payload);
  const uint32_t old_length = Load32(p + 16), new_length = Load32(p + 20);
  if (old_length > size - kHeaderSize || new_length > size - kHeaderSize - old_length) return;
  const IpAddr client = ReadAddress(p);
  auto old = map_.find(Session(client, reinterpret_cast<const char*>(p + kHeaderSize), old_length));
  if (old == map_.end()) return;
  lyx::pair<Session, AppStack> entry;
  entry.first = Session(client, reinterpret_cast<const char*>(p + kHeaderSize + old_length), new_length);
  if (entry.first.id().size() != new_length) return;
  auto added = map_.insert(entry);
  if (added != map_.end()) {
    while (!old->second.empty()) added->second.splice(added->second.end(), old->second.begin());
    added->second.SetCurrent(old->second.Current());
  }
  map_.erase(old);
}

}  // namespace tls
}  // namespace zorv
