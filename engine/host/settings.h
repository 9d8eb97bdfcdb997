// -o KEY=VALUE: the overrides of configuration items, applied once the
// plug-ins are loaded (they declare their items as they load).
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace zorv {

// Applies every override in command-line order.  False, with one line on
// stderr, at the first key that neither a loaded plug-in nor the engine
// declares (naming the nearest keys that are) or the first value an
// item's validator refuses.
bool ApplySettings(const HostOptions& options);

// "threads.capture_order" is 1: several workers give the one-worker
// report, at the cost of holding them in step (docs/worker-threads.md).
bool CaptureOrderWanted();

// True when a loaded plug-in or the engine declares the item `key`.
bool IsKnownSettingKey(const std::string& key);

// Up to `count` of `known` nearest to `key` by edit distance, nearest
// first and, at equal distance, in their order in `known`.
std::vector<std::string> NearestKeys(const std::string& key, const std::vector<std::string>& known, size_t count);

}  // namespace zorv
