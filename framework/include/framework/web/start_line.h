// The first line of a text request/response message (HTTP, SIP, RTSP): a
// request line (method, URI, version) or a status line (version, status
// code, reason), cut into fields of the flow buffer without copying.
#pragma once

#include <cstdint>

#include "zorv/flow_buffer.h"
#include "zorv/flow_string.h"
#include "zorv/lyx/vector.h"

namespace zorv {

// One request method a protocol accepts.  `owned` names a copy that the
// list's owner frees.
struct WebMethod {
  const char* name = nullptr;
  uint16_t length = 0;
  bool owned = false;
};
using WebMethodList = lyx::vector<WebMethod>;

struct StartLine {
  enum Kind : int32_t { kRejected = -1, kUndecided = 0, kRequest = 1, kStatus = 2 };

  int32_t kind = kRejected;
  const WebMethodList* methods = nullptr;
  const char* name = nullptr;  // the token opening the version field ("HTTP")
  // Request line: method, URI, version.  Status line: version, code, reason.
  FlowString fields[3];

  StartLine() = default;
  StartLine(const WebMethodList* m, const char* protocol_name) : methods(m), name(protocol_name) {}

  // Judges the line at `position` of b.  False while it cannot be judged
  // (more data needed).  True when judged: kind 1, 2 or -1; an accepted
  // line moves position past its LF.  A buffer of nothing but blanks moves
  // position to the end and answers false.
  bool Parse(FlowBuffer& b, uint64_t& position, bool strict);
  int32_t MatchRequest() const;
  int32_t MatchResponse(bool strict) const;
  // Kind -1 and every field emptied.
  void Clear();
};

// Numbers in a radix over the stream offsets [from, to): the first byte
// that is no digit of the radix ends the number; false when no digit was
// read or the value would exceed max.
bool ParseFlowUInt32(const FlowBuffer& b, uint32_t radix, uint64_t from, uint64_t to, uint32_t* out, uint32_t max);
bool ParseFlowUInt64(const FlowBuffer& b, uint32_t radix, uint64_t from, uint64_t to, uint64_t* out, uint64_t max);

// A chunk size line of the chunked transfer coding.
struct ChunkHeader {
  enum Status : int32_t { kInvalid = -1, kNone = 0, kParsed = 1 };
  // Chunk sizes whose end could not be represented are refused.
  static constexpr uint64_t kMaxChunkSize = uint64_t{1} << 62;

  uint64_t size = 0;
  uint64_t line_length = 0;  // the size line with its CR LF
  int32_t status = kNone;

  // Reads the size line at `offset`: false while its CR LF is missing;
  // true with status 1 (size set) or -1 (no hexadecimal number, or a size
  // above kMaxChunkSize).  Chunk extensions after ';' are ignored.
  bool Parse(const FlowBuffer& b, uint64_t offset);
};

}  // namespace zorv
