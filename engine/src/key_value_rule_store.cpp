// The key and value rule store.
#include "zorv/key_value_rule_store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "rule_store_internal.h"
#include "zorv/flow_string.h"
#include "zorv/runtime.h"

namespace zorv {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(const char* s, uint64_t n) {
  std::string out(s, n);
  for (char& c : out) c = Lower(c);
  return out;
}

struct KeyValueRule : StoredRule {
  std::string key;      // as given
  std::string pattern;  // as given
  std::string key_lower;
  std::string pattern_lower;
  size_t literal_length = 0;  // characters of the pattern other than '*'
};

}  // namespace

bool GlobMatch(const char* pattern, const char* value, uint64_t length) {
  if (!pattern || (!value && length)) return false;
  const uint64_t plen = std::strlen(pattern);
  uint64_t p = 0, v = 0, mark = 0;
  bool star = false;
  uint64_t star_at = 0;
  while (v < length) {
    if (p < plen && pattern[p] == '*') {
      star = true;
      star_at = p++;
      mark = v;
    } else if (p < plen && Lower(pattern[p]) == Lower(value[v])) {
      ++p;
      ++v;
    } else if (star) {
      p = star_at + 1;
      v = ++mark;
    } else {
      return false;
    }
  }
  while (p < plen && pattern[p] == '*') ++p;
  return p == plen;
}

struct KeyValueRuleStore::Impl : RuleTable<KeyValueRule> {
  KeyValueRule* Find(const std::string& key_lower, const std::string& pattern_lower, const InspectorCallback& cb) const {
    for (KeyValueRule* r : rules)
      if (r->callback == cb && r->key_lower == key_lower && r->pattern_lower == pattern_lower) return r;
    return nullptr;
  }
};

KeyValueRuleStore::KeyValueRuleStore(SyncEventId sync_event)
    : impl_(new (std::nothrow) Impl()), sync_event_(sync_event) {}

KeyValueRuleStore::~KeyValueRuleStore() { delete impl_; }

uint64_t KeyValueRuleStore::RuleCount() const { return impl_ ? impl_->rules.size() : 0; }

uint64_t KeyValueRuleStore::Purge() { return impl_ ? impl_->Purge(now_sec()) : 0; }

uint64_t KeyValueRuleStore::DeadlineOf(const char* key, const char* pattern, const InspectorCallback& callback) const {
  if (!impl_ || !key || !pattern) return 0;
  try {
    KeyValueRule* r = impl_->Find(Lowered(key, std::strlen(key)), Lowered(pattern, std::strlen(pattern)), callback);
    return r ? impl_->expiry.DeadlineOf(r) : 0;
  } catch (...) {
    return 0;
  }
}

bool KeyValueRuleStore::AddRule(const lyx::string& key, const lyx::string& pattern, InspectorCallback callback,
                                Priority priority, SyncEventId sync_event, uint32_t expiry, ExpiryType type) {
  if (!impl_ || callback.empty() || key.size() == 0 || pattern.size() == 0) return false;
  Purge();
  KeyValueRule* rule = nullptr;
  bool fresh = false;
  try {
    std::string key_lower = Lowered(key.c_str(), key.size());
    std::string pattern_lower = Lowered(pattern.c_str(), pattern.size());
    rule = impl_->Find(key_lower, pattern_lower, callback);
    if (!rule) {
      fresh = true;
      rule = new KeyValueRule();
      rule->key.assign(key.c_str(), key.size());
      rule->pattern.assign(pattern.c_str(), pattern.size());
      rule->key_lower = std::move(key_lower);
      rule->pattern_lower = std::move(pattern_lower);
      rule->literal_length = rule->pattern_lower.size() -
                             std::count(rule->pattern_lower.begin(), rule->pattern_lower.end(), '*');
      rule->callback = callback;
      impl_->rules.push_back(rule);
    }
  } catch (...) {
    if (fresh) delete rule;
    return false;
  }
  return impl_->Settle(rule, false, static_cast<uint32_t>(sync_event), expiry, type, priority);
}

bool KeyValueRuleStore::RemoveRule(const lyx::string& key, const lyx::string& pattern,
                                   const InspectorCallback& callback) {
  if (!impl_) return false;
  try {
    KeyValueRule* rule =
        impl_->Find(Lowered(key.c_str(), key.size()), Lowered(pattern.c_str(), pattern.size()), callback);
    if (!rule) return false;
    impl_->Drop(rule);
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

// The bytes of a wholly buffered window, into `out`.
bool WindowBytes(const FlowString& window, std::string& out) {
  if (!window.Buffered()) return false;
  out.resize(window.length);
  return window.length == 0 || window.Copy(&out[0], 0, window.length);
}

}  // namespace

void KeyValueRuleStore::SetupRule(const char* key, const FlowString& value, InspectorChain& chain) {
  if (!key) return;
  try {
    std::string v;
    if (WindowBytes(value, v)) Setup(key, std::strlen(key), v.data(), v.size(), chain);
  } catch (...) {
  }
}

void KeyValueRuleStore::SetupRule(FlowBuffer& buffer, uint64_t name_start, uint64_t name_end, uint64_t value_start,
                                  uint64_t value_end, InspectorChain& chain) {
  if (name_end < name_start || value_end < value_start) return;
  try {
    std::string k, v;
    if (!WindowBytes(FlowString(&buffer, name_start, name_end - name_start), k) ||
        !WindowBytes(FlowString(&buffer, value_start, value_end - value_start), v))
      return;
    Setup(k.data(), k.size(), v.data(), v.size(), chain);
  } catch (...) {
  }
}

void KeyValueRuleStore::SetupRule(const char* key, const char* value, uint64_t length, InspectorChain& chain) {
  if (key) Setup(key, std::strlen(key), value, length, chain);
}

void KeyValueRuleStore::Setup(const char* key, uint64_t key_length, const char* value, uint64_t length,
                              InspectorChain& chain) {
  if (!impl_ || (!value && length)) return;
  Purge();
  std::vector<KeyValueRule*> matched;
  try {
    const std::string key_lower = Lowered(key, key_length);
    for (KeyValueRule* r : impl_->rules)
      if (r->key_lower == key_lower && GlobMatch(r->pattern_lower.c_str(), value, length)) matched.push_back(r);
  } catch (...) {
    return;
  }
  // At equal priority the more specific pattern goes first: the one with
  // more literal characters ("*.weixin.qq.com" before "*.qq.com", an exact
  // name before the wildcard of its domain).
  std::stable_sort(matched.begin(), matched.end(), [](const KeyValueRule* a, const KeyValueRule* b) {
    return a->literal_length > b->literal_length;
  });
  InsertMatched(matched, chain);
  // Uses of learnt rules: renew type 1, end type 2, here and on the others.
  impl_->UseAll(matched, [this](const KeyValueRule& r) {
    try {
      std::string event(4, '\0');
      std::memcpy(&event[0], &r.sync_event, 4);
      event.append(r.key).push_back('\0');
      event.append(r.pattern).push_back('\0');
      PostRuleStoreEvent(sync_event_, event.data(), static_cast<uint32_t>(event.size()));
    } catch (...) {
    }
  });
}

void KeyValueRuleStore::FilterChainByPriority(int32_t low, int32_t high, InspectorChain& chain) {
  for (auto it = chain.begin(); it != chain.end();) {
    if (it->priority < low || it->priority > high) {
      it = chain.erase(it);
    } else {
      ++it;
    }
  }
}

void KeyValueRuleStore::OnSyncEvent(const void* payload, uint32_t size) {
  if (!impl_ || !payload || size < 4) return;
  const char* text = static_cast<const char*>(payload) + 4;
  const uint64_t rest = size - 4;
  const void* key_end = std::memchr(text, 0, rest);
  if (!key_end) return;
  const uint64_t key_len = static_cast<const char*>(key_end) - text;
  const char* pattern = text + key_len + 1;
  const void* pattern_end = std::memchr(pattern, 0, rest - key_len - 1);
  if (!pattern_end) return;
  uint32_t value;
  std::memcpy(&value, payload, 4);
  KeyValueRule* rule = nullptr;
  try {
    const std::string key_lower = Lowered(text, key_len);
    const std::string pattern_lower = Lowered(pattern, static_cast<const char*>(pattern_end) - pattern);
    for (KeyValueRule* r : impl_->rules) {
      if (r->sync_event == value && r->key_lower == key_lower && r->pattern_lower == pattern_lower &&
          impl_->expiry.IsScheduled(r)) {
        rule = r;
        break;
      }
    }
  } catch (...) {
    return;
  }
  impl_->OnEvent(rule);
}

void KeyValueRuleStore::HandleSyncEvent(void* store, const void* payload, uint32_t size) {
  if (store) static_cast<KeyValueRuleStore*>(store)->OnSyncEvent(payload, size);
}

}  // namespace zorv
