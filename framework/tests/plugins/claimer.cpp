// A plug-in that claims replicated event 4000 and module 4001 when it
// initialises; built under two names, so that the second is refused.
#include "zorv/identifiers.h"
#include "zorv/plugin_api.h"

namespace {

zorv::PluginVersion g_version{4, 1, 0, 42, "1"};

const char* Name() { return CLAIMER_NAME; }
bool Check(const zorv::PluginVersion* engine, zorv::PluginVersion* out) {
  *out = g_version;
  return engine && out->CompatibleWith(*engine);
}
bool Claim() {
  return zorv::ClaimIdentifier(zorv::IdentifierKind::kSyncEvent, 4000) &&
         zorv::ClaimIdentifier(zorv::IdentifierKind::kModule, 4001) &&
         zorv::ClaimIdentifier(zorv::IdentifierKind::kSyncEvent, 4000);  // a second claim of its own is granted
}
bool Yes() { return true; }

const zorv::QueryTable g_table = {&Name, &Check, &Claim, &Yes, &Yes, &Yes, &Yes, &Yes};

}  // namespace

extern "C" __attribute__((visibility("default"))) const zorv::QueryTable* query() { return &g_table; }
