// The small readers of the messenger's web side: request paths and
// queries, JSON objects, values and names, and the token encoding of the
// file-transfer requests.
#pragma once

#include <cstdint>

#include "yahoo_service.h"
#include "zorv/lyx/string.h"

namespace zorv {

struct JsonMember {
  FlowString name;
  FlowString value;
};
using JsonMembers = lyx::list<JsonMember>;

// Components of the path of `uri` (up to '?'); false unless it starts
// with '/' or when memory runs out.
bool SplitPath(const FlowString& uri, PathComponents* components);
// The name=value pairs after the first '?' (none without one); false when
// a pair has no '='.
bool ParseQuery(const FlowString& uri, QueryPairs* pairs);

uint64_t SkipWhiteSpace(const FlowBuffer& b, uint64_t pos, uint64_t end);
// A double-quoted name at *pos (not empty); *pos moves past its quote.
bool ReadJsonName(const FlowBuffer& b, uint64_t* pos, uint64_t end, FlowString* name);
// A string (without its quotes) or a bare value.
bool ReadJsonValue(const FlowBuffer& b, uint64_t* pos, uint64_t end, FlowString* value);
bool ReadJsonObject(const FlowBuffer& b, uint64_t* pos, uint64_t end, JsonMembers* members);

// JSON string escapes decoded, then form-URL-encoded.
lyx::string EncodeToken(const FlowString& value);

}  // namespace zorv
