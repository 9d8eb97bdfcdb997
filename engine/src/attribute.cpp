// The attribute manager.
//
// Names and their ids are process-wide: a created name gets its id at
// Create, a family member the first time a consumer subscribes to it.
// A family taken whole ("all", a prefix) gets one more trie entry,
// kEveryMember with the family's id, through which a plug-in hands over the
// members it meets that nobody named (DispatchMember).
// Registrations, subscriptions, the sink and the current connection belong
// to one worker thread, so dispatching takes no lock.  After every change of
// a thread's subscriptions each registration is brought to what they ask
// for: ids written, notifications called, trie entries added or taken out.
#include "zorv/attribute.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine_internal.h"
#include "zorv/flow_string.h"

namespace zorv {
namespace {

struct Name {
  int32_t id = 0;
  AttributeValidator validator = nullptr;
  bool family = false;
  bool member = false;  // a family member, known since a consumer named it
};

// Every worker looks names up thousands of times while its plug-in
// instances register, all at once: look-ups share the lock.
struct Registry {
  std::shared_mutex mutex;
  std::map<std::string, Name> names;  // created names and subscribed family members
};

Registry& Names() {
  static Registry r;
  return r;
}

bool IsFamily(const std::string& name) { return !name.empty() && name.back() == '.'; }

struct Registration {
  std::string name;
  int32_t* id = nullptr;               // id form
  AttributeNotify notify = nullptr;    // notification form
  void* context = nullptr;
  void* trie = nullptr;                // family form
  AttributeTrieEdit insert = nullptr;
  AttributeTrieEdit remove = nullptr;
  int32_t current = 0;                              // what the registrant was last told
  std::map<std::string, int32_t> members;           // trie entries the engine made
};

struct ThreadAttributes {
  // In registration order; `by_name` finds a name's entries so that ending
  // a plug-in's thousands of registrations stays linear.
  std::list<Registration> registrations;
  std::unordered_multimap<std::string, std::list<Registration>::iterator> by_name;
  std::vector<std::string> patterns;               // subscriptions of this thread
  std::unordered_map<int32_t, std::string> wanted;  // subscribed id -> name
  // Families a pattern takes whole ("all", "irc.", "irc.request."): family
  // id -> name and member check, for the members known only from traffic.
  std::unordered_map<int32_t, std::pair<std::string, AttributeValidator>> whole_families;
  AttributeSink sink = nullptr;
  void* sink_context = nullptr;
  void* conn = nullptr;
};

thread_local ThreadAttributes t_attributes;
AttributeMgr g_manager;

bool PatternCovers(const std::string& pattern, const std::string& name) {
  if (pattern == "all" || pattern == name) return true;
  return IsFamily(pattern) && name.size() > pattern.size() && name.compare(0, pattern.size(), pattern) == 0;
}

bool TakesWholeFamily(const ThreadAttributes& t, const std::string& family) {
  for (const std::string& p : t.patterns)
    if (PatternCovers(p, family)) return true;
  return false;
}

// The entry of a known name; false when nobody created it.
bool Lookup(const std::string& name, Name* out) {
  auto& r = Names();
  std::shared_lock<std::shared_mutex> lock(r.mutex);
  auto it = r.names.find(name);
  if (it == r.names.end()) return false;
  *out = it->second;
  return true;
}

// Members are wanted only by their own name; other names by any pattern
// that covers them.
bool Wanted(const ThreadAttributes& t, const std::string& name, const Name& n) {
  for (const std::string& p : t.patterns)
    if (n.member ? p == name : PatternCovers(p, name)) return true;
  return false;
}

struct Notification {
  AttributeNotify notify;
  std::string name;
  int32_t old_id, new_id;
  void* context;
};

// Brings one registration to the thread's subscriptions; notifications are
// collected for after every registration is up to date.
void Apply(ThreadAttributes& t, Registration& reg, std::vector<Notification>& out) {
  if (reg.trie) {
    std::map<std::string, int32_t> want;
    for (const std::string& p : t.patterns) {
      Name n;
      if (p.size() > reg.name.size() && p.compare(0, reg.name.size(), reg.name) == 0 && Lookup(p, &n) && n.member)
        want[p.substr(reg.name.size())] = n.id;
    }
    Name family;
    if (TakesWholeFamily(t, reg.name) && Lookup(reg.name, &family)) want[AttributeMgr::kEveryMember] = family.id;
    for (auto it = reg.members.begin(); it != reg.members.end();) {
      if (want.count(it->first) == 0) {
        reg.remove(reg.trie, it->first.c_str(), it->second);
        it = reg.members.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& [member, id] : want)
      if (reg.members.count(member) == 0 && reg.insert(reg.trie, member.c_str(), id)) reg.members[member] = id;
    return;
  }
  Name n;
  int32_t now = Lookup(reg.name, &n) && Wanted(t, reg.name, n) ? n.id : 0;
  if (now == reg.current) return;
  int32_t old = reg.current;
  reg.current = now;
  if (reg.id) *reg.id = now;
  if (reg.notify) out.push_back({reg.notify, reg.name, old, now, reg.context});
}

void Notify(const std::vector<Notification>& calls) {
  for (const Notification& c : calls) c.notify(c.name.c_str(), c.old_id, c.new_id, c.context);
}

// After a change of the thread's subscriptions: the wanted ids, then every
// registration.
void Refresh(ThreadAttributes& t) {
  t.wanted.clear();
  {
    auto& r = Names();
    std::shared_lock<std::shared_mutex> lock(r.mutex);
    t.whole_families.clear();
    for (auto& [name, n] : r.names) {
      if (!n.family && Wanted(t, name, n)) t.wanted[n.id] = name;
      if (n.family && TakesWholeFamily(t, name)) t.whole_families[n.id] = {name, n.validator};
    }
  }
  std::vector<Notification> calls;
  for (Registration& reg : t.registrations) Apply(t, reg, calls);
  Notify(calls);
}

bool Add(Registration reg) {
  Name n;
  if (reg.name.empty() || !Lookup(reg.name, &n) || n.member || n.family != (reg.trie != nullptr)) return false;
  ThreadAttributes& t = t_attributes;
  if (!n.family && Wanted(t, reg.name, n)) t.wanted[n.id] = reg.name;  // a name created after subscribing
  if (n.family && TakesWholeFamily(t, reg.name)) t.whole_families[n.id] = {reg.name, n.validator};
  std::vector<Notification> calls;
  Apply(t, reg, calls);
  std::string key = reg.name;
  t.registrations.push_back(std::move(reg));
  t.by_name.emplace(std::move(key), std::prev(t.registrations.end()));
  Notify(calls);
  return true;
}

// Hands a flow-buffer window's bytes to `use` as one range, copied when
// they span segments; a window not wholly buffered hands nothing.
template <typename Use>
void WithBytes(const FlowString& value, Use use) {
  if (!value.Buffered()) return;
  const uint8_t* span = nullptr;
  uint64_t n = 0;
  if (value.length == 0 || (value.GetSpan(0, &span, &n) && n >= value.length)) {
    use(span, value.length);
    return;
  }
  std::vector<uint8_t> copy(value.length);
  if (value.Copy(copy.data(), 0, value.length)) use(copy.data(), value.length);
}

}  // namespace

AttributeMgr* AttributeMgr::Instance() { return &g_manager; }

bool AttributeMgr::Create(const char* name, AttributeValidator validator) {
  if (!name || !*name) return false;
  std::string n(name);
  if (n == "all") return false;
  auto& r = Names();
  std::lock_guard<std::shared_mutex> lock(r.mutex);
  auto it = r.names.find(n);
  if (it != r.names.end()) return it->second.family == IsFamily(n);
  Name entry;
  entry.id = static_cast<int32_t>(r.names.size() + 1);
  entry.validator = validator;
  entry.family = IsFamily(n);
  r.names.emplace(std::move(n), entry);
  return true;
}

bool AttributeMgr::Register(const char* name, int32_t* id) {
  if (id) *id = 0;
  if (!name || !id) return false;
  Registration reg;
  reg.name = name;
  reg.id = id;
  return Add(std::move(reg));
}

bool AttributeMgr::Register(const char* name, AttributeNotify notify, void* context) {
  if (!name || !notify) return false;
  Registration reg;
  reg.name = name;
  reg.notify = notify;
  reg.context = context;
  return Add(std::move(reg));
}

bool AttributeMgr::RegisterFamily(const char* family, void* trie, AttributeTrieEdit insert, AttributeTrieEdit remove) {
  if (!family || !trie || !insert || !remove) return false;
  Registration reg;
  reg.name = family;
  reg.trie = trie;
  reg.insert = insert;
  reg.remove = remove;
  return Add(std::move(reg));
}

bool AttributeMgr::Unregister(const char* name) {
  if (!name) return false;
  ThreadAttributes& t = t_attributes;
  auto [first, last] = t.by_name.equal_range(name);
  if (first == last) return false;
  for (auto entry = first; entry != last; ++entry) {
    Registration& reg = *entry->second;
    for (auto& [member, id] : reg.members) reg.remove(reg.trie, member.c_str(), id);
    if (reg.id) *reg.id = 0;
    t.registrations.erase(entry->second);
  }
  t.by_name.erase(first, last);
  return true;
}

void AttributeMgr::Dispatch(int32_t id, const void* value, uint64_t length, int32_t more, int32_t context) {
  if (id <= 0) return;
  ThreadAttributes& t = t_attributes;
  if (!t.sink) return;
  auto it = t.wanted.find(id);
  if (it == t.wanted.end()) return;
  if (!value) length = 0;
  t.sink(t.sink_context, t.conn, it->second.c_str(), static_cast<const uint8_t*>(value), length, more, context);
}

void AttributeMgr::DispatchMember(int32_t family_id, const char* member, uint64_t member_length, const void* value,
                                  uint64_t length, int32_t more, int32_t context) {
  if (family_id <= 0 || !member || member_length == 0) return;
  ThreadAttributes& t = t_attributes;
  if (!t.sink) return;
  auto it = t.whole_families.find(family_id);
  if (it == t.whole_families.end()) return;
  // The member as the family's check would take it by name; the name lives
  // only for the call (the sink copies what it keeps).
  std::string name = it->second.first;
  name.append(member, static_cast<size_t>(member_length));
  if (name.find('\0') != std::string::npos) return;
  if (it->second.second && !it->second.second(name.c_str())) return;
  if (!value) length = 0;
  t.sink(t.sink_context, t.conn, name.c_str(), static_cast<const uint8_t*>(value), length, more, context);
}

void AttributeMgr::DispatchMember(int32_t family_id, const char* member, uint64_t member_length,
                                  const FlowString& value, int32_t more, int32_t context) {
  if (family_id <= 0 || !t_attributes.sink || !t_attributes.whole_families.count(family_id)) return;
  WithBytes(value, [&](const uint8_t* bytes, uint64_t length) {
    DispatchMember(family_id, member, member_length, bytes, length, more, context);
  });
}

void AttributeMgr::Dispatch(int32_t id, const FlowString& value, int32_t more, int32_t context) {
  if (id <= 0 || !t_attributes.sink || !t_attributes.wanted.count(id)) return;
  WithBytes(value, [&](const uint8_t* bytes, uint64_t length) { Dispatch(id, bytes, length, more, context); });
}

bool SubscribeAttribute(const char* pattern) {
  if (!pattern || !*pattern) return false;
  std::string p(pattern);
  bool known = p == "all";
  {
    auto& r = Names();
    std::lock_guard<std::shared_mutex> lock(r.mutex);
    if (!known) {
      auto it = r.names.find(p);
      known = it != r.names.end();
    }
    if (!known && IsFamily(p)) {
      for (auto& [name, n] : r.names) {
        (void)n;
        if (PatternCovers(p, name)) known = true;
      }
    }
    if (!known) {
      // A member of a family: the longest family that prefixes it decides.
      const Name* family = nullptr;
      size_t best = 0;
      for (auto& [name, n] : r.names) {
        if (n.family && p.size() > name.size() && name.size() > best && p.compare(0, name.size(), name) == 0) {
          family = &n;
          best = name.size();
        }
      }
      if (family && !IsFamily(p) && (!family->validator || family->validator(pattern))) {
        Name member;
        member.id = static_cast<int32_t>(r.names.size() + 1);
        member.member = true;
        r.names.emplace(p, member);
        known = true;
      }
    }
  }
  if (!known) return false;
  ThreadAttributes& t = t_attributes;
  if (std::find(t.patterns.begin(), t.patterns.end(), p) == t.patterns.end()) t.patterns.push_back(p);
  Refresh(t);
  return true;
}

bool UnsubscribeAttribute(const char* pattern) {
  if (!pattern) return false;
  ThreadAttributes& t = t_attributes;
  auto it = std::find(t.patterns.begin(), t.patterns.end(), std::string(pattern));
  if (it == t.patterns.end()) return false;
  t.patterns.erase(it);
  Refresh(t);
  return true;
}

void SetAttributeSink(AttributeSink sink, void* context) {
  t_attributes.sink = sink;
  t_attributes.sink_context = context;
}

void SetCurrentConnection(void* conn) { t_attributes.conn = conn; }
void* CurrentConnection() { return t_attributes.conn; }

}  // namespace zorv
