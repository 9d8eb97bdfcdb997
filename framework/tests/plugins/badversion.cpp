// A plug-in built for another engine release (5.0.0).
#include "zorv/plugin_api.h"

namespace {

zorv::PluginVersion g_version{5, 0, 0, 1, "0"};

const char* Name() { return "BADVER"; }
bool Check(const zorv::PluginVersion* engine, zorv::PluginVersion* out) {
  *out = g_version;
  return engine && out->CompatibleWith(*engine);
}
bool Yes() { return true; }

const zorv::QueryTable g_table = {&Name, &Check, &Yes, &Yes, &Yes, &Yes, &Yes, &Yes};

}  // namespace

extern "C" __attribute__((visibility("default"))) const zorv::QueryTable* query() { return &g_table; }
