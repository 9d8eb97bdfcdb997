// The URL parameters of the video service that are published as
// "youtube.*" attributes, and the reading of a URL's query into them.
// Only the parameters somebody subscribed to are in the thread's trie;
// values are handed on as windows of the flow buffer, neither copied nor
// decoded, and never logged (some are keys and signatures).
#pragma once

#include <cstdint>

#include "zorv/flow_string.h"
#include "framework/trie.h"

namespace zorv::youtube {

struct ParameterRow {
  const char* parameter;
  const char* attribute;
};

// The 57 rows, ended by a row of two null pointers.
extern const ParameterRow kParameterTable[];
inline constexpr uint32_t kParameterCount = 57;

// Parameter name (any case) -> attribute ids with subscribers.
using ParameterTrie = trie<int32_t, char_traits_nocase, 1>;

// Every "name=value" pair of the query after the first '?' of v: the value
// goes to the ids of the name.  A pair without '=' is skipped, and so is
// one whose '=' is the last byte of v.
void ParseQuery(const ParameterTrie& names, const FlowString& v);

// The text after the first `prefix` in v up to the next '&' (or the end),
// dispatched to the ids of `parameter`; nothing when it is empty.
void ExtractAfter(const ParameterTrie& names, const FlowString& v, const char* prefix, const char* parameter);

// The three readings of one URL: its query, "/watch?v=" as video_id and
// "/categories?c=" as category.
void ExtractUrl(const ParameterTrie& names, const FlowString& v);

}  // namespace zorv::youtube
