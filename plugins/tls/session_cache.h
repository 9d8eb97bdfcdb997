// Sessions a connection established, keyed by client address and session
// identifier, with the protocols found above SSL on it: a resuming
// connection is classified from here.  One cache per worker thread; stores
// (kTlsSessionAddEvent) and renames (kTlsSessionRemoveEvent) are
// replicated so every thread learns every session.
#pragma once

#include <cstdint>

#include "zorv/app_stack.h"
#include "zorv/lyx/hash_map.h"
#include "zorv/lyx/refcnt.h"
#include "zorv/lyx/string.h"
#include "zorv/types.h"

namespace zorv {
namespace tls {

class Session {
 public:
  Session() = default;
  Session(const IpAddr& client, const char* id, uint64_t length) : client_(client) { id_.append(id, length); }

  const IpAddr& client() const { return client_; }
  const lyx::string& id() const { return id_; }
  bool operator==(const Session& o) const;

 private:
  IpAddr client_;
  lyx::string id_;
};

// The address's four 32-bit words plus, for ids of 4 bytes or more, the
// first four id bytes read big-endian.
struct SessionHash {
  uint32_t operator()(const Session& s) const;
};

class SessionCache : public lyx::refcnt {
 public:
  static constexpr const char* kLimitKey = "tls.session_limit";
  static constexpr uint32_t kDefaultLimit = 8192;
  static constexpr uint32_t kMinLimit = 1024;
  static constexpr uint32_t kMaxLimit = 262144;
  // Event payloads: 24 header bytes, then at most 1024 bytes.
  static constexpr uint32_t kHeaderSize = 24;
  static constexpr uint32_t kMaxPayload = 1048;

  // From InitPlugin: the limit's validator and default, the wire form of
  // events 76 and 77; false at the first failure.
  static bool InitPlugin();
  static bool ValidateLimit(const char* key, const char* old_value, const char* new_value);
  // The limit from the configuration, both handlers, the limit's listener.
  bool InitThread();
  void ExitThread();

  // The cached stack (the entry becomes the most recent), or null.
  const AppStack* Lookup(const IpAddr& client, const lyx::string& id);

  // Posts kTlsSessionAddEvent for the part of `stack` above its first
  // `ssl_id` entry (all of it when there is none), with the stack's current
  // identifier.
  // False when that part is empty, the payload would pass kMaxPayload or
  // the event cannot be posted.
  static bool PostStore(const IpAddr& client, const lyx::string& id, const AppStack& stack, int32_t ssl_id);
  // Posts kTlsSessionRemoveEvent: the session `old_id` is now called `new_id`.
  static bool PostRename(const IpAddr& client, const lyx::string& old_id, const lyx::string& new_id);

  // A ServerHello's non-empty session id against the connection's `id`
  // (the client's offer): a new session keeps the server's id for storing;
  // a refused resumption renames the cached session (kTlsSessionRemoveEvent);
  // both a resumed session and a rename leave nothing to store (id cleared).
  void OnServerSessionId(const IpAddr& client, const lyx::string& server_id, lyx::string& id, bool& present);
  // At the end of a connection with a session id: PostStore, then the id is
  // cleared (also when nothing was posted); nothing when the stack holds
  // nothing above SSL, or holds no SSL at all: such a connection was never
  // reported as TLS (its stream was found not TLS before it was committed),
  // and what its stack holds are the layers below.
  static void StoreSession(const IpAddr& client, lyx::string& id, const AppStack& stack, int32_t ssl_id);

  // The handlers; payloads whose lengths do not fit their size are ignored.
  void OnStore(const void* payload, uint32_t size);
  void OnRename(const void* payload, uint32_t size);

  // Payloads as posted; false when too large.
  static bool BuildStore(const IpAddr& client, const lyx::string& id, const AppStack& stack, int32_t ssl_id,
                         lyx::string& payload);
  static bool BuildRename(const IpAddr& client, const lyx::string& old_id, const lyx::string& new_id,
                          lyx::string& payload);
  // Where the part of a stack to store begins: after its first `ssl_id`
  // entry, at its first entry when there is none.
  static AppStack::const_iterator RangeStart(const AppStack& stack, int32_t ssl_id);
  // The wire form: address halves and the two numbers big-endian, the rest
  // as it is.  The same swap converts both ways.
  static uint32_t WireSize(uint32_t size) { return size; }
  static bool Convert(const void* input, uint32_t input_size, void* output, uint32_t output_size, bool to_wire);

  uint32_t limit() const { return limit_; }
  void set_limit(uint32_t limit) { limit_ = limit; }
  uint64_t size() const { return map_.size(); }

 private:
  static void OnLimit(void* object, const char* key, const char* previous, const char* value);
  void Trim();

  lyx::hash_map<Session, AppStack, SessionHash> map_;
  uint32_t limit_ = kDefaultLimit;
  bool listening_ = false;
};

}  // namespace tls
}  // namespace zorv
