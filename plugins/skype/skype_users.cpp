// The host history as the inspector uses it, the user directory that the
// custom rules and observed user hashes fill, and the HTTP requests to the
// service's hosts.
#include <cstring>

#include "zorv/app_stack.h"
#include "zorv/conn.h"
#include "zorv/flow_string.h"
#include "framework/log.h"
#include "zorv/parent_dpi.h"
#include "zorv/rule_string.h"
#include "zorv/broker.h"
#include "zorv/runtime.h"
#include "zorv/sync_events.h"
#include "framework/web/web_dpi.h"
#include "skype_inspector.h"
#include "skype_ids.h"
#include "framework/module_ids.h"

namespace zorv {
namespace skype {

namespace {
constexpr const char* kUserKey = "username";
constexpr const char* kUnknownUser = "unknown";
}  // namespace

uint32_t SkypeInspector::TextHasher::operator()(const lyx::string& s) const {
  uint32_t h = 2166136261u;
  const char* p = s.c_str();
  for (uint64_t i = 0; i < s.size(); ++i) h = (h ^ static_cast<uint8_t>(p[i])) * 16777619u;
  return h;
}

bool SkypeInspector::HasHistory(const IpAddr& address) {
  HostHistory::Entry* e = history_.Find(address, now());
  if (!e) return false;
  const bool known = e->state != HostHistory::kSeen;
  PublishTouchHost(address);
  return known;
}

void SkypeInspector::MarkHost(const IpAddr& address) {
  history_.SetState(address, lyx::intrusive_ptr<UserEntry>(), now());
  PostSyncEvent(kSkypeHostsEvent, &address, sizeof address, true);
}

UserEntry* SkypeInspector::FindUser(const lyx::string& hash) {
  auto it = users_.find(hash);
  return it == users_.end() ? nullptr : it->second.get();
}

lyx::intrusive_ptr<UserEntry> SkypeInspector::NewUser(const char* name, int32_t protocol_id) {
  lyx::intrusive_ptr<UserEntry> entry(new (kLocalPool) UserEntry());
  if (!entry) {
    ThrowError(kErrorNoMemory);
    return entry;
  }
  entry->name = name;
  entry->protocol_id = protocol_id;
  return entry;
}

// The directory is bounded: entries seen only by their hash go first,
// oldest first; those of custom rules stay.
bool SkypeInspector::InsertUser(const lyx::string& hash, const lyx::intrusive_ptr<UserEntry>& entry) {
  if (users_.size() >= kMaxUsers)
    for (auto it = users_.begin(); it != users_.end(); ++it)
      if (it->second->protocol_id == 0) {
        users_.erase(it);
        CountTableEviction("skype users");
        break;
      }
  return users_.size() < kMaxUsers && users_.insert({hash, entry}) != users_.end();
}

int SkypeInspector::AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) {
  handle = nullptr;
  KeyValueRuleString rule;
  if (!text || !rule.Parse(text)) return kInvalid;
  if (std::strcmp(rule.key.c_str(), kUserKey) != 0) return kInvalid;
  const lyx::string hash = ComputeUserHash(rule.value.c_str(), rule.value.size());
  if (hash.size() == 0) return kNotStored;
  if (UserEntry* known = FindUser(hash)) {
    known->name = rule.value;
    known->protocol_id = protocol_id;
    return kOk;
  }
  const lyx::intrusive_ptr<UserEntry> entry = NewUser(rule.value.c_str(), protocol_id);
  return entry && InsertUser(hash, entry) ? kOk : kNotStored;
}

// The handle carries nothing: the rule's text names the user again.
int SkypeInspector::RemoveCustomRule(const char* text, int32_t, Inspector*) {
  KeyValueRuleString rule;
  if (!text || !rule.Parse(text) || std::strcmp(rule.key.c_str(), kUserKey) != 0) return kOk;
  if (UserEntry* known = FindUser(ComputeUserHash(rule.value.c_str(), rule.value.size()))) {
    known->name = kUnknownUser;
    known->protocol_id = 0;
  }
  return kOk;
}

void SkypeInspector::SyncUpdateDirectory(const char* hash, const IpAddr& address) {
  const lyx::string key(hash);
  lyx::intrusive_ptr<UserEntry> entry(FindUser(key));
  if (!entry) {
    entry = NewUser(kUnknownUser, 0);
    if (!entry)
      ZORV_LOG_WARNING(ZORV_PLACE("skype::SkypeInspector::SyncUpdateDirectory"), "Failed to allocate skype user entry");
    else if (!InsertUser(key, entry))
      ZORV_LOG_WARNING(ZORV_PLACE("skype::SkypeInspector::SyncUpdateDirectory"), "Failed to store skype user entry");
  }
  history_.SetState(address, entry, now());
}

uint32_t SkypeInspector::InspectHttp(ParentDpi* parent, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  auto* web = parent ? static_cast<IWebParent*>(parent->GetInterface(kIfaceWebParent)) : nullptr;
  FlowString uri;
  if (web && web->GetUri(uri) && uri.length > 0) {
    const uint64_t p = uri.Find(0, kUserHashParameter, sizeof kUserHashParameter - 1);
    const uint64_t from = p + kUserHashValueOffset;
    if (p < uri.length && from <= uri.length && uri.length - from >= kUserHashLength) {
      char hash[kUserHashLength + 1] = {};
      if (uri.buffer->Copy(hash, uri.Offset(from), kUserHashLength)) PublishUserHash(hash, tuple.src);
    }
  }
  PublishTouchHost(tuple.src);
  lyx::intrusive_ptr<UserEntry> user = history_.FindOrInsert(tuple.src, now());
  if (user && user->protocol_id != 0) {
    char where[48];
    FormatAddress(tuple.src, where, sizeof where);
    ZORV_LOG_INFO(ZORV_PLACE("skype::SkypeInspector::InspectHttp"), "Binding %s to host %s", user->name.c_str(), where);
    conn->app_stack.Push(user->protocol_id, true);
  } else {
    conn->app_stack.Push(Id(kSkype), true);
    conn->app_stack.Push(Id(kAuth), false);
  }
  return kDone;
}

}  // namespace skype
}  // namespace zorv
