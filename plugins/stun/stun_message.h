// The three STUN message forms the stun plug-in names (RFC 5389 with the
// magic cookie, classic RFC 3489, early TURN Allocate), the attribute walk
// and the attribute types that the key rules see.  A message is the last
// delivered datagram of a direction: [start, buffer.End()).
#pragma once

#include <cstdint>

#include "zorv/flow_buffer.h"

namespace zorv::stun {

inline constexpr uint64_t kHeaderSize = 20;
inline constexpr uint64_t kAttributeHeaderSize = 4;
inline constexpr uint64_t kChannelHeaderSize = 4;
inline constexpr uint32_t kMagicCookie = 0x2112A442;

// Message types the plug-in acts on.
inline constexpr uint16_t kOldAllocateRequest = 0x0003;
inline constexpr uint16_t kOldAllocateResponse = 0x0103;
inline constexpr uint16_t kChannelBindRequest = 0x0009;
inline constexpr uint16_t kSendIndication = 0x0016;
inline constexpr uint16_t kDataIndication = 0x0017;

// Attribute types.
inline constexpr uint16_t kUsername = 0x0006;
inline constexpr uint16_t kChannelNumber = 0x000C;
inline constexpr uint16_t kData = 0x0013;

// Channel numbers a ChannelBind may assign (RFC 5766 11).
inline constexpr uint16_t kFirstChannel = 0x4000;
inline constexpr uint16_t kLastChannel = 0x7FFE;

// One row of the attributes offered to the key rules.
struct AttributeKey {
  uint16_t type;
  const char* key;
};
// Ended by a row with a null key.
extern const AttributeKey kStunAttributeKeys[];
// The key of an attribute type, or null.
const char* KeyOfAttribute(uint16_t type);

// A message of one direction: from `start` to the buffer's end.
struct Message {
  FlowBuffer& buffer;
  uint64_t start;

  uint64_t Size() const { return buffer.End() > start ? buffer.End() - start : 0; }
  uint16_t Type() const { return buffer.GetUInt16(start); }
  uint16_t Length() const { return buffer.GetUInt16(start + 2); }
};

// The message starting at the last delivered piece of `buffer`.
inline Message LastMessage(FlowBuffer& buffer) { return Message{buffer, buffer.LastDeliveredOffset()}; }

// RFC 5389: 20 header bytes, a length that is a multiple of 4 and covers
// exactly the rest, the two top bits of the type clear, the cookie.
bool IsStun(const Message& m);
// RFC 3489: a Binding or Shared Secret request, response or error response
// whose length covers exactly the rest.
bool IsClassicStun(const Message& m);
// Early TURN: an Allocate request or response whose length covers exactly
// the rest.
bool IsOldTurnAllocate(const Message& m);

// One attribute as the walk finds it: its type, length field and value
// start (a stream offset).
struct Attribute {
  uint16_t type = 0;
  uint16_t length = 0;
  uint64_t value = 0;
};

// Walks the attributes after the header while an attribute header is
// buffered; the value may run past the buffered data (check with
// ValueBuffered).  Values are stepped over padded to 4 bytes.
class AttributeWalk {
 public:
  explicit AttributeWalk(const Message& m) : m_(m), pos_(m.start + kHeaderSize) {}
  bool Next(Attribute& out);
  bool ValueBuffered(const Attribute& a) const {
    return a.value <= m_.buffer.End() && a.length <= m_.buffer.End() - a.value;
  }

 private:
  const Message& m_;
  uint64_t pos_;
};

// The first attribute of `type`: `length` gets the length of every
// attribute walked, `offset` the value's start relative to the message
// start.  True when found and its value is wholly buffered.
bool FindAttribute(const Message& m, uint16_t type, uint64_t& offset, uint64_t& length);

}  // namespace zorv::stun
