// The three services of the messenger: chat and SMS, the push channel, and
// file transfers through the provider's relay servers; and the per-flow
// inspector of JSON request and response bodies.
#pragma once

#include <cstdint>

#include "yahoo_service.h"
#include "zorv/lyx/hash_map.h"
#include "zorv/sync_event.h"
#include "yahoo_ids.h"

namespace zorv {

class YahooService_Chat : public IYahooService {
 public:
  void Initialize() override;
  void ExitThread() override;
  void HandleYmsg(const YmsgHeader& header, const YmsgPairs& pairs, lyx::intrusive_ptr<Conn>& conn) override;
  void HandleWebRequest(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, const PathComponents& path,
                        const QueryPairs& query) override;
  void HandleJson(FlowBuffer& buffer, uint64_t* position, uint64_t end, lyx::intrusive_ptr<Conn>& conn,
                  const lyx::string& sessionKey, bool fromPushResponse) override;

 private:
  int32_t ymsgId = 0;
  int32_t chatId = 0;
  int32_t smsId = 0;
};

class YahooService_Poll : public IYahooService {
 public:
  void Initialize() override;
  void ExitThread() override;
  void HandleYmsg(const YmsgHeader&, const YmsgPairs&, lyx::intrusive_ptr<Conn>&) override {}
  void HandleWebRequest(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, const PathComponents& path,
                        const QueryPairs& query) override;
  void HandleJson(FlowBuffer&, uint64_t*, uint64_t, lyx::intrusive_ptr<Conn>&, const lyx::string&, bool) override {}
};

// The first query pair whose name begins with "sid", or null.
const QueryPair* FindSessionPair(const QueryPairs& query);

// One file-transfer announcement, as posted with kEvent (the same form in
// memory and on the wire: flags, five big-endian 16-bit lengths, the texts).
struct FileAnnouncement {
  bool create = false;
  bool remove = false;
  lyx::string key, transferId, relayHost, token, fileName;
};
bool EncodeAnnouncement(const FileAnnouncement& a, lyx::string* out);
bool DecodeAnnouncement(const void* payload, uint32_t size, FileAnnouncement* a);

// Whether a relay host read from traffic may become a Host rule: any text
// but one with a '*' (the store's wildcard: the rule would claim requests
// to other hosts) or a NUL (it would cut the rule's text).
bool IsRelayHostName(const lyx::string& host);

class YahooService_FileXfer : public IYahooService {
 public:
  static constexpr SyncEventId kEvent = kYahooFileTransfersEvent;
  static constexpr const char* kFileNameAttr = "yahoo.filename";
  static constexpr uint64_t kSessionSeconds = 900;
  static constexpr uint32_t kRuleSeconds = 20;
  // Bounds of the per-thread tables: the least recently used session goes
  // first, a session keeps only so many pending transfers, and the texts
  // of all sessions (keys and pending transfers) only so many bytes.  One
  // session holds at most 16 transfers of four 16-bit-long texts and a
  // key, well below the byte bound, so the session just updated always
  // stays.
  static constexpr uint64_t kMaxSessions = 1024;
  static constexpr uint64_t kMaxPushers = 16;
  static constexpr uint64_t kMaxHeldBytes = 8ull << 20;
  static constexpr const char* kTableName = "yahoo file transfer sessions";

  class Pusher : public Inspector {
   public:
    uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
    lyx::string transferId, fileName, relayHost, token;
    YahooService_FileXfer* service = nullptr;
    int32_t ymsgId = 0;
    int32_t fileId = 0;
    int32_t fileNameAttr = 0;
  };
  struct Session : lyx::refcnt {
    uint64_t updated = 0;
    uint64_t bytes = 0;  // its key's and pending transfers' texts
    lyx::list<lyx::intrusive_ptr<Pusher>> pushers;
  };
  struct KeyHash {
    uint32_t operator()(const lyx::string& key) const {
      uint32_t sum = 0;
      for (uint64_t i = 0; i < key.size(); ++i) sum += static_cast<uint8_t>(key[i]);
      return sum;
    }
  };
  using SessionMap = lyx::hash_map<lyx::string, lyx::intrusive_ptr<Session>, KeyHash>;

  bool InitThread() override;
  void Initialize() override;
  void ExitThread() override;
  void HandleYmsg(const YmsgHeader& header, const YmsgPairs& pairs, lyx::intrusive_ptr<Conn>& conn) override;
  void HandleWebRequest(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, const PathComponents& path,
                        const QueryPairs& query) override;
  void HandleJson(FlowBuffer& buffer, uint64_t* position, uint64_t end, lyx::intrusive_ptr<Conn>& conn,
                  const lyx::string& sessionKey, bool fromPushResponse) override;

  void PostAnnouncement(const FileAnnouncement& a);
  // The kEvent handler's work on this thread; `now_ms` is the clock.
  void UpdateSession(const FileAnnouncement& a, uint64_t now_ms);
  void OnSyncEvent(const void* payload, uint32_t size);

  const SessionMap& Sessions() const { return sessions; }
  // The bytes all sessions hold (kMaxHeldBytes at most after an update).
  uint64_t HeldBytes() const { return held_bytes; }

 private:
  void Purge(uint64_t now_ms);
  void EraseSession(SessionMap::iterator it);
  // Counts the session's texts again after its transfers changed.
  void Recount(SessionMap::iterator it);
  // Least recently used sessions other than `keep` go while the texts
  // held exceed kMaxHeldBytes.
  void EvictForBytes(SessionMap::iterator keep);

  int32_t ymsgId = 0;
  int32_t fileId = 0;
  int32_t fileNameAttr = 0;
  SessionMap sessions;
  uint64_t held_bytes = 0;
};

class YahooMobileDpi : public Inspector {
 public:
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  uint32_t OnResponseHeaders(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);
  uint32_t OnResponseBody(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  lyx::string sessionKey;
  IYahooService* service = nullptr;
  bool compressed = false;
};

// Dispatches each element of a push response's "responses" list to the
// service of its key, from the buffer's read position.
void ScanPushResponse(YahooMobileDpi& dpi, FlowBuffer& b, lyx::intrusive_ptr<Conn>& conn);

}  // namespace zorv
