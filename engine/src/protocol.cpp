// Process-wide protocol names: registered at initialisation, looked up at
// bind and when reports are written.
#include "zorv/protocol.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace zorv {
namespace {

constexpr size_t kMaxNameLength = 8;

struct ProtocolRegistry {
  std::shared_mutex mutex;
  std::map<std::string, int> ids;
  std::deque<std::string> names;  // id n is names[n - 1]; stable addresses
};

ProtocolRegistry& Registry() {
  static ProtocolRegistry registry;
  return registry;
}

bool ValidName(const char* name) {
  if (!name || !*name) return false;
  size_t n = 0;
  for (const char* p = name; *p; ++p, ++n) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (n >= kMaxNameLength || std::islower(c) || !std::isgraph(c)) return false;
  }
  return true;
}

}  // namespace

bool RegisterProtocol(const char* name) {
  if (!ValidName(name)) return false;
  auto& r = Registry();
  std::unique_lock lock(r.mutex);
  if (r.ids.count(name)) return true;
  r.names.emplace_back(name);
  r.ids.emplace(name, static_cast<int>(r.names.size()));
  return true;
}

int GetProtocolId(const char* name) {
  if (!name) return 0;
  auto& r = Registry();
  std::shared_lock lock(r.mutex);
  auto it = r.ids.find(name);
  return it == r.ids.end() ? 0 : it->second;
}

const char* GetProtocolName(int id) {
  auto& r = Registry();
  std::shared_lock lock(r.mutex);
  if (id <= 0 || static_cast<size_t>(id) > r.names.size()) return nullptr;
  return r.names[id - 1].c_str();
}

}  // namespace zorv
