// What a plug-in hands the engine: the entry table that `query` returns and
// the version record.
#pragma once

#include <cstdint>

namespace zorv {

struct PluginVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t patch = 0;
  uint32_t build = 0;
  char text[16] = {};

  constexpr PluginVersion() = default;
  constexpr PluginVersion(uint32_t ma, uint32_t mi, uint32_t pa, uint32_t bu)
      : major(ma), minor(mi), patch(pa), build(bu) {}
  // Copies the characters of `revision`, without its NUL, into the zeroed
  // text field (at most 15 of them, so the field stays terminated).
  PluginVersion(uint32_t ma, uint32_t mi, uint32_t pa, uint32_t bu, const char* revision);

  void SetText(const char* revision);
  // Major, minor and patch equal; build and text are not compared.
  bool CompatibleWith(const PluginVersion& other) const {
    return major == other.major && minor == other.minor && patch == other.patch;
  }
};
static_assert(sizeof(PluginVersion) == 32, "PluginVersion is a 32-byte record");

// The version every plug-in of this release is built for.
inline constexpr PluginVersion kEngineVersion{4, 1, 0, 42};

struct QueryTable {
  const char* (*GetName)();
  bool (*CheckVersion)(const PluginVersion* engine, PluginVersion* out);
  bool (*InitPlugin)();
  bool (*CreateInstance)();
  bool (*RegisterInterfaces)();
  bool (*BindInstance)();
  bool (*DestroyInstance)();
  bool (*FiniPlugin)();
};

using QueryFunction = const QueryTable* (*)();
inline constexpr const char* kQuerySymbol = "query";

inline void PluginVersion::SetText(const char* revision) {
  for (auto& c : text) c = 0;
  for (unsigned i = 0; revision && revision[i] && i < sizeof(text) - 1; ++i) text[i] = revision[i];
}

inline PluginVersion::PluginVersion(uint32_t ma, uint32_t mi, uint32_t pa, uint32_t bu,
                                    const char* revision)
    : major(ma), minor(mi), patch(pa), build(bu) {
  SetText(revision);
}

}  // namespace zorv
