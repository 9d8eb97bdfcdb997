// Who holds which shared identifier, process-wide.
#include "identifier_claims.h"

#include <map>
#include <mutex>
#include <utility>

#include "zorv/identifiers.h"

namespace zorv {
namespace {

struct Claims {
  std::mutex mutex;
  std::map<std::pair<IdentifierKind, uint32_t>, std::string> holders;
  std::string claimant;  // the plug-in initialising now, empty outside
  std::string conflict;  // the first refused claim of the claimant
};

Claims& TheClaims() {
  static Claims* claims = new Claims();  // lives until the process ends
  return *claims;
}

const char* KindText(IdentifierKind kind) {
  return kind == IdentifierKind::kModule ? "module identifier" : "event identifier";
}

}  // namespace

bool ClaimIdentifier(IdentifierKind kind, uint32_t id) {
  Claims& c = TheClaims();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.claimant.empty()) return true;
  auto [it, inserted] = c.holders.emplace(std::make_pair(kind, id), c.claimant);
  if (inserted || it->second == c.claimant) return true;
  if (c.conflict.empty())
    c.conflict = std::string(KindText(kind)) + " " + std::to_string(id) + " already belongs to plug-in " + it->second;
  return false;
}

void BeginIdentifierClaims(const std::string& plugin) {
  Claims& c = TheClaims();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.claimant = plugin;
  c.conflict.clear();
}

std::string EndIdentifierClaims() {
  Claims& c = TheClaims();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.claimant.clear();
  return std::exchange(c.conflict, std::string());
}

void ReleaseIdentifierClaims(const std::string& plugin) {
  Claims& c = TheClaims();
  std::lock_guard<std::mutex> lock(c.mutex);
  for (auto it = c.holders.begin(); it != c.holders.end();) {
    if (it->second == plugin)
      it = c.holders.erase(it);
    else
      ++it;
  }
}

}  // namespace zorv
