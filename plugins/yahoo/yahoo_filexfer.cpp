#include <cstdio>

#include "yahoo_inspector.h"
#include "yahoo_json.h"
#include "framework/learnt_host.h"
#include "zorv/app_stack.h"
#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/key_value_rule_store.h"
#include "framework/log.h"
#include "framework/entry_age.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "framework/web/web_dpi.h"
#include "framework/module_ids.h"

namespace zorv {

namespace {

constexpr uint16_t kSendService = 221;
constexpr uint16_t kReceiveService = 222;
constexpr uint32_t kFileNameKey = 27;
constexpr uint32_t kRelayKey = 250;
constexpr uint32_t kTokenKey = 251;
constexpr uint32_t kTransferKey = 265;
constexpr uint64_t kFixedPart = 11;

KeyValueRuleStore* HeaderRules() { return InterfaceBroker::Get<KeyValueRuleStore>(kModuleHttp, kIfaceKeyValueRules); }

// All the pending texts one transfer holds.
uint64_t PusherBytes(const YahooService_FileXfer::Pusher& p) {
  return p.transferId.size() + p.fileName.size() + p.relayHost.size() + p.token.size();
}

void PutLength(lyx::string* out, uint64_t n) {
  out->push_back(static_cast<char>((n >> 8) & 0xFF));
  out->push_back(static_cast<char>(n & 0xFF));
}

}  // namespace

bool IsRelayHostName(const lyx::string& host) {
  return IsLearnableHostName(host.c_str(), host.size());
}

bool EncodeAnnouncement(const FileAnnouncement& a, lyx::string* out) {
  const lyx::string* texts[] = {&a.key, &a.transferId, &a.relayHost, &a.token, &a.fileName};
  out->push_back(static_cast<char>((a.create ? 1 : 0) | (a.remove ? 2 : 0)));
  // A length has 16 bits on the wire: a longer text would be cut in its
  // field and misplace every text after it.
  for (const lyx::string* t : texts) {
    if (t->size() > 0xFFFF) return false;
    PutLength(out, t->size());
  }
  for (const lyx::string* t : texts)
    if (!out->append(*t)) return false;
  return true;
}

bool DecodeAnnouncement(const void* payload, uint32_t size, FileAnnouncement* a) {
  if (!payload || size < kFixedPart) return false;
  const auto* p = static_cast<const uint8_t*>(payload);
  uint64_t lengths[5];
  uint64_t total = kFixedPart;
  for (int i = 0; i < 5; ++i) {
    lengths[i] = (static_cast<uint64_t>(p[1 + 2 * i]) << 8) | p[2 + 2 * i];
    total += lengths[i];
  }
  if (total != size) return false;
  a->create = (p[0] & 1) != 0;
  a->remove = (p[0] & 2) != 0;
  lyx::string* texts[] = {&a->key, &a->transferId, &a->relayHost, &a->token, &a->fileName};
  uint64_t at = kFixedPart;
  for (int i = 0; i < 5; ++i) {
    *texts[i] = lyx::string(reinterpret_cast<const char*>(p + at), lengths[i]);
    if (texts[i]->size() != lengths[i]) return false;
    at += lengths[i];
  }
  return true;
}

bool YahooService_FileXfer::InitThread() {
  if (!RegisterSyncHandler(kEvent, this)) {
    ZORV_LOG_WARNING(ZORV_PLACE("yahoo::YahooService_FileXfer::InitThread"), ZORV_UNABLE_TO_REGISTER_SYNC_EVENT);
    return false;
  }
  return true;
}

void YahooService_FileXfer::Initialize() {
  ymsgId = GetProtocolId("YMSG");
  fileId = GetProtocolId("YMSGFILE");
  AttributeMgr::Register(kFileNameAttr, &fileNameAttr);
  YahooInspector* owner = ThreadInstance<YahooInspector>();
  if (!owner) return;
  owner->RegisterService(this, kSendService);
  owner->RegisterService(this, kReceiveService);
  owner->RegisterWebName(this, "filetransfer");
  owner->RegisterJsonKey(this, "fileTransferSend");
  owner->RegisterJsonKey(this, "fileTransferReceive");
}

void YahooService_FileXfer::ExitThread() {
  if (YahooInspector* owner = ThreadInstance<YahooInspector>()) {
    owner->UnregisterService(this, kSendService);
    owner->UnregisterService(this, kReceiveService);
    owner->UnregisterWebName(this, "filetransfer");
    owner->UnregisterJsonKey(this, "fileTransferSend");
    owner->UnregisterJsonKey(this, "fileTransferReceive");
  }
  AttributeMgr::Unregister(kFileNameAttr);
  fileNameAttr = 0;
  ClearSyncHandler(kEvent, this);
  sessions.clear();
  held_bytes = 0;
}

void YahooService_FileXfer::HandleYmsg(const YmsgHeader& header, const YmsgPairs& pairs,
                                       lyx::intrusive_ptr<Conn>&) {
  FileAnnouncement a;
  for (const YmsgPair& pair : pairs) {
    switch (pair.key) {
      case kFileNameKey: a.fileName = pair.value.ToString(); break;
      case kRelayKey: a.relayHost = pair.value.ToString(); break;
      case kTokenKey: a.token = pair.value.UrlEncode(); break;
      case kTransferKey: a.transferId = pair.value.ToString(); break;
      default: break;
    }
  }
  char key[9];
  snprintf(key, sizeof key, "%08x", header.sessionId);
  a.key = key;
  a.create = header.service == kSendService;
  a.remove = header.service == kReceiveService;
  PostAnnouncement(a);
}

void YahooService_FileXfer::HandleWebRequest(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn,
                                             const PathComponents&, const QueryPairs& query) {
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web || !conn || !(conn->flags & ConnFlags::Follow)) return;
  FlowString type;
  if (!web->GetHeader("Content-Type", type) || !TextBeginsWith(type, "application/json")) return;
  const QueryPair* sid = FindSessionPair(query);
  if (!sid) return;
  lyx::intrusive_ptr<YahooMobileDpi> dpi(new (kLocalPool) YahooMobileDpi());
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return;
  }
  dpi->service = this;
  dpi->sessionKey = sid->value.ToString();
  parent->RegisterCallback(conn, conn->GetDirection() & 1, InspectorCallback(dpi.get()), Inspector::DataAfterSync);
}

void YahooService_FileXfer::HandleJson(FlowBuffer& buffer, uint64_t* position, uint64_t end,
                                       lyx::intrusive_ptr<Conn>&, const lyx::string& sessionKey,
                                       bool fromPushResponse) {
  JsonMembers members;
  if (!ReadJsonObject(buffer, position, end, &members)) return;
  FileAnnouncement a;
  // A member is the first of these names that its name begins with.
  for (const JsonMember& m : members) {
    if (TextBeginsWith(m.name, "action")) {
      if (!fromPushResponse && !TextBeginsWith(m.value, "send")) return;
    } else if (TextBeginsWith(m.name, "fileName")) {
      a.fileName = m.value.ToString();
    } else if (TextBeginsWith(m.name, "relayIP") || TextBeginsWith(m.name, "transferTag")) {
      a.relayHost = m.value.ToString();
    } else if (TextBeginsWith(m.name, "token")) {
      a.token = EncodeToken(m.value);
    } else if (TextBeginsWith(m.name, "ftSessionId") || TextBeginsWith(m.name, "sessionId")) {
      a.transferId = m.value.ToString();
    }
  }
  if (a.relayHost.size() >= 7 && murb_strncmp(a.relayHost.c_str(), "0.0.0.0", 7) == 0) a.relayHost = lyx::string();
  a.key = sessionKey;
  a.create = true;
  a.remove = fromPushResponse;
  PostAnnouncement(a);
}

void YahooService_FileXfer::PostAnnouncement(const FileAnnouncement& a) {
  if (a.transferId.empty()) return;
  lyx::string wire;
  if (!EncodeAnnouncement(a, &wire)) return;
  PostSyncEvent(kEvent, wire.c_str(), static_cast<uint32_t>(wire.size()));
}

void YahooService_FileXfer::OnSyncEvent(const void* payload, uint32_t size) {
  FileAnnouncement a;
  if (DecodeAnnouncement(payload, size, &a)) UpdateSession(a, now());
}

void YahooService_FileXfer::Purge(uint64_t now_ms) {
  // Oldest first: stop at the first session updated within the window.
  while (!sessions.empty()) {
    auto oldest = sessions.begin();
    const uint64_t updated = oldest->second->updated;
    const uint64_t age = AgeMs(updated, now_ms) / 1000;
    if (age <= kSessionSeconds) break;
    EraseSession(oldest);
  }
}

void YahooService_FileXfer::EraseSession(SessionMap::iterator it) {
  held_bytes -= it->second->bytes;
  sessions.erase(it);
}

void YahooService_FileXfer::Recount(SessionMap::iterator it) {
  Session& session = *it->second;
  uint64_t bytes = it->first.size();
  for (const lyx::intrusive_ptr<Pusher>& p : session.pushers) bytes += PusherBytes(*p);
  held_bytes = held_bytes - session.bytes + bytes;
  session.bytes = bytes;
}

void YahooService_FileXfer::EvictForBytes(SessionMap::iterator keep) {
  while (held_bytes > kMaxHeldBytes && sessions.begin() != keep && !sessions.empty()) {
    EraseSession(sessions.begin());
    CountTableEviction(kTableName);
  }
}

void YahooService_FileXfer::UpdateSession(const FileAnnouncement& a, uint64_t now_ms) {
  if (a.transferId.empty()) return;
  Purge(now_ms);
  auto it = sessions.find(a.key);
  if (it == sessions.end()) {
    if (!a.create) return;
    // The table is bounded: the least recently used session makes room.
    while (sessions.size() >= kMaxSessions) {
      EraseSession(sessions.begin());
      CountTableEviction(kTableName);
    }
    lyx::intrusive_ptr<Session> fresh(new (kLocalPool) Session());
    if (!fresh) {
      ThrowError(kErrorNoMemory);
      return;
    }
    it = sessions.insert(lyx::pair<lyx::string, lyx::intrusive_ptr<Session>>(a.key, fresh));
    if (it == sessions.end()) {
      ThrowError(kErrorNoMemory);
      return;
    }
  }
  Session& session = *it->second;
  session.updated = now_ms;
  auto p = session.pushers.begin();
  while (p != session.pushers.end() && !((*p)->transferId == a.transferId)) ++p;
  if (p == session.pushers.end()) {
    if (session.pushers.size() >= kMaxPushers) session.pushers.erase(session.pushers.begin());
    lyx::intrusive_ptr<Pusher> fresh(new (kLocalPool) Pusher());
    if (!fresh || !session.pushers.push_back(fresh)) {
      ThrowError(kErrorNoMemory);
      if (session.pushers.empty())
        EraseSession(it);
      else
        Recount(it);
      return;
    }
    fresh->service = this;
    fresh->ymsgId = ymsgId;
    fresh->fileId = fileId;
    fresh->transferId = a.transferId;
    p = session.pushers.back();
  }
  Pusher& pusher = **p;
  if (!a.relayHost.empty()) pusher.relayHost = a.relayHost;
  if (!a.token.empty()) pusher.token = a.token;
  if (!a.fileName.empty()) pusher.fileName = a.fileName;
  pusher.fileNameAttr = fileNameAttr;
  const bool complete = !pusher.transferId.empty() && !pusher.fileName.empty() && !pusher.relayHost.empty() &&
                        !pusher.token.empty();
  // Text from traffic becomes a Host pattern as it stands, but never a
  // wildcard: a '*' in it would match other hosts' requests.
  if (complete && IsRelayHostName(pusher.relayHost))
    if (KeyValueRuleStore* headers = HeaderRules())
      headers->AddRule("Host", pusher.relayHost, InspectorCallback(&pusher), kPriorityWeak, kEvent, kRuleSeconds,
                       kExpirySingleUse);
  if (complete || a.remove) {
    session.pushers.erase(p);
    if (session.pushers.empty()) {
      EraseSession(it);
      return;
    }
  }
  Recount(it);
  EvictForBytes(it);
}

uint32_t YahooService_FileXfer::Pusher::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  if (!web || !conn) return kNoMatch;
  FlowString method;
  FlowString uri;
  if (!web->GetMethod(method) || !web->GetUri(uri)) return kNoMatch;
  if (!TextBeginsWith(method, "GET") && !TextBeginsWith(method, "POST")) return kNoMatch;
  const uint64_t hit = uri.Find(0, "token=", 6, uri.length);
  if (hit >= uri.length || uri.length - hit <= 6) return kNoMatch;
  const FlowString rest = uri.Sub(hit + 6, uri.length - hit - 6);
  if (!TextBeginsWith(rest, token.c_str())) return kNoMatch;
  if (conn->app_stack.Push(ymsgId, true) == conn->app_stack.end()) return kDone;
  conn->app_stack.Push(fileId, false);
  if (fileNameAttr != 0) AttributeMgr::Dispatch(fileNameAttr, fileName.c_str(), fileName.size(), 0, 0);
  return kDone;
}

}  // namespace zorv
