#include "settings.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <numeric>

#include "engine_internal.h"
#include "zorv/configuration.h"

namespace zorv {
namespace {

// Several workers handle the replicated events in capture order (1) or as
// they come (0, the default).
const char* const kCaptureOrderItem = "threads.capture_order";

// Items the engine itself reads, whichever plug-ins are loaded.
const char* const kEngineItems[] = {"conn.memory_limit", kCaptureOrderItem};

// How many known keys a refusal names.
constexpr size_t kNearestKeysShown = 3;

// Insertions, deletions and substitutions that turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> KnownKeys() {
  std::vector<std::string> keys = DeclaredConfigurationKeys();
  keys.insert(keys.end(), std::begin(kEngineItems), std::end(kEngineItems));
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

void RefuseUnknownKey(const std::string& key, const std::vector<std::string>& known) {
  std::string nearest;
  for (const std::string& k : NearestKeys(key, known, kNearestKeysShown)) nearest += (nearest.empty() ? "" : ", ") + k;
  std::fprintf(stderr,
               "murb: -o %s: unknown configuration item: neither a loaded plug-in nor the engine declares it "
               "(%s%s)\n",
               key.c_str(), nearest.empty() ? "none is declared" : "nearest: ", nearest.c_str());
}

}  // namespace

std::vector<std::string> NearestKeys(const std::string& key, const std::vector<std::string>& known, size_t count) {
  std::vector<std::pair<size_t, size_t>> ranked;  // distance, index in `known`
  ranked.reserve(known.size());
  for (size_t i = 0; i < known.size(); ++i) ranked.emplace_back(EditDistance(key, known[i]), i);
  const size_t shown = std::min(count, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(shown), ranked.end());
  std::vector<std::string> nearest;
  for (size_t i = 0; i < shown; ++i) nearest.push_back(known[ranked[i].second]);
  return nearest;
}

bool IsKnownSettingKey(const std::string& key) {
  const std::vector<std::string> known = KnownKeys();
  return std::binary_search(known.begin(), known.end(), key);
}

bool ApplySettings(const HostOptions& options) {
  if (options.settings.empty()) return true;
  const std::vector<std::string> known = KnownKeys();
  for (auto& [key, value] : options.settings) {
    if (!std::binary_search(known.begin(), known.end(), key)) {
      RefuseUnknownKey(key, known);
      return false;
    }
    if (!Configuration::Update(key.c_str(), value.c_str())) {
      std::fprintf(stderr, "murb: configuration item %s refuses the value '%s'\n", key.c_str(), value.c_str());
      return false;
    }
    if (key == kCaptureOrderItem && value != "0" && value != "1") {
      std::fprintf(stderr, "murb: configuration item %s refuses the value '%s' (0 or 1)\n", key.c_str(),
                   value.c_str());
      return false;
    }
  }
  return true;
}

bool CaptureOrderWanted() { return Configuration::GetItem(kCaptureOrderItem) == "1"; }

}  // namespace zorv
