#include "stun_message.h"

namespace zorv::stun {

const AttributeKey kStunAttributeKeys[] = {
    {0x8054, "Candidate-Identifier"},
    {0x8070, "Implementation-Version"},
    {kUsername, "Username"},
    {0, nullptr},
};

const char* KeyOfAttribute(uint16_t type) {
  for (const AttributeKey* row = kStunAttributeKeys; row->key; ++row)
    if (row->type == type) return row->key;
  return nullptr;
}

namespace {

// The header is buffered and its length field covers exactly the rest.
bool LengthCoversTheRest(const Message& m) {
  const uint64_t size = m.Size();
  if (size < kHeaderSize) return false;
  uint8_t header[kHeaderSize];
  if (!m.buffer.Copy(header, m.start, kHeaderSize)) return false;
  const uint64_t length = (uint64_t{header[2]} << 8) | header[3];
  return length + kHeaderSize == size;
}

}  // namespace

bool IsStun(const Message& m) {
  if (!LengthCoversTheRest(m)) return false;
  return (m.Length() & 3) == 0 && (m.Type() & 0xC000) == 0 && m.buffer.GetUInt32(m.start + 4) == kMagicCookie;
}

bool IsClassicStun(const Message& m) {
  if (!LengthCoversTheRest(m)) return false;
  switch (m.Type()) {
    case 0x0001:  // Binding request
    case 0x0002:  // Shared Secret request
    case 0x0101:  // Binding response
    case 0x0102:  // Shared Secret response
    case 0x0111:  // Binding error response
    case 0x0112:  // Shared Secret error response
      return true;
    default:
      return false;
  }
}

bool IsOldTurnAllocate(const Message& m) {
  if (!LengthCoversTheRest(m)) return false;
  const uint16_t type = m.Type();
  return type == kOldAllocateRequest || type == kOldAllocateResponse;
}

bool AttributeWalk::Next(Attribute& out) {
  const uint64_t end = m_.buffer.End();
  if (pos_ > end || end - pos_ < kAttributeHeaderSize) return false;
  uint8_t header[kAttributeHeaderSize];
  if (!m_.buffer.Copy(header, pos_, kAttributeHeaderSize)) return false;
  out.type = static_cast<uint16_t>((header[0] << 8) | header[1]);
  out.length = static_cast<uint16_t>((header[2] << 8) | header[3]);
  out.value = pos_ + kAttributeHeaderSize;
  // At most 65535 + 3 bytes on: the walk always advances and ends.
  pos_ = out.value + ((uint64_t{out.length} + 3) & ~uint64_t{3});
  return true;
}

bool FindAttribute(const Message& m, uint16_t type, uint64_t& offset, uint64_t& length) {
  AttributeWalk walk(m);
  Attribute a;
  while (walk.Next(a)) {
    length = a.length;
    if (a.type != type) continue;
    offset = a.value - m.start;
    return walk.ValueBuffered(a);
  }
  return false;
}

}  // namespace zorv::stun
