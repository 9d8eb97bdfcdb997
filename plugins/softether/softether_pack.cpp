#include "softether_pack.h"

#include "framework/learnt_address.h"
#include "zorv/flow_buffer.h"

namespace zorv {
namespace {

struct KeptName {
  const char* text;
  uint64_t length;
  PackName code;
};

constexpr char kTargetHostname[] = "target_hostname";
constexpr char kDestIp[] = "dest_ip";
constexpr char kResultIp[] = "result_ip";
constexpr char kResultPort[] = "result_port";

constexpr KeptName kKeptNames[] = {
    {kTargetHostname, sizeof kTargetHostname - 1, kPackTargetHostname},
    {kDestIp, sizeof kDestIp - 1, kPackDestIp},
    {kResultIp, sizeof kResultIp - 1, kPackResultIp},
    {kResultPort, sizeof kResultPort - 1, kPackResultPort},
};

// The longest dotted quad, "255.255.255.255".
constexpr uint64_t kMaxIpv4Text = 15;
// Count, then name length, type and value count, a value's size: 32 bits.
constexpr uint64_t kField = 4;
constexpr uint64_t kInt64Size = 8;

// Whether `n` more bytes fit after `pos` in the message.
bool Fits(const PacketView& message, uint64_t pos, uint64_t n) {
  return pos <= message.size && n <= message.size - pos;
}

// Dotted IPv4 text only: digits and dots, four numbers below 256.
bool ParseIpv4Text(const PacketView& message, uint64_t pos, uint64_t length, IpAddr& out) {
  if (length == 0 || length > kMaxIpv4Text || !Fits(message, pos, length)) return false;
  char text[kMaxIpv4Text + 1] = {};
  for (uint64_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(message.At(pos + i));
    if ((c < '0' || c > '9') && c != '.') return false;
    text[i] = c;
  }
  return ParseAddressLiteral(text, length, out);
}

}  // namespace

uint32_t PackElementCount(const PacketView& message) {
  if (message.size <= kField) return 0;
  return message.GetUInt32(0);
}

bool ReadPackElements(const PacketView& message, uint32_t count, PackResult& result) {
  if (count < kPackMinElements || count > kPackMaxElements) return false;
  uint64_t pos = kField;
  for (uint32_t i = 0; i < count; ++i)
    if (!ReadPackElement(message, pos, result)) return false;
  return true;
}

bool ReadPack(const PacketView& message, PackResult& result) {
  return ReadPackElements(message, PackElementCount(message), result);
}

bool ReadPackElement(const PacketView& message, uint64_t& pos, PackResult& result) {
  if (!Fits(message, pos, kField)) return false;
  const uint64_t name_field = message.GetUInt32(pos);
  pos += kField;
  // The field counts a terminator that is not sent: 0 is no name at all.
  if (name_field == 0 || !Fits(message, pos, name_field - 1)) return false;
  const uint64_t name_length = name_field - 1;
  const PackName name = PackElementName(message, pos, name_length);
  pos += name_length;

  if (!Fits(message, pos, 2 * kField)) return false;
  const uint32_t type = message.GetUInt32(pos);
  const uint32_t values = message.GetUInt32(pos + kField);
  pos += 2 * kField;
  if (type > kPackInt64 || values != 1) return false;
  if (!Fits(message, pos, kField)) return false;

  switch (type) {
    case kPackInt: {
      const uint16_t low = static_cast<uint16_t>(message.GetUInt32(pos));
      pos += kField;
      return StorePackInt(result, name, low) != kPackRejected;
    }
    case kPackString: {
      const uint64_t size = message.GetUInt32(pos);
      pos += kField;
      if (!Fits(message, pos, size)) return false;
      const PackStatus status = StorePackString(message, result, name, pos, size);
      pos += size;
      return status != kPackRejected;
    }
    case kPackData:
    case kPackUnicode: {
      // The whole value must lie in the message: a size near 2^32 is not
      // allowed to wrap the position back onto its own size field.
      const uint64_t size = message.GetUInt32(pos);
      pos += kField;
      if (!Fits(message, pos, size)) return false;
      pos += size;
      return true;
    }
    default:  // kPackInt64
      if (!Fits(message, pos, kInt64Size)) return false;
      pos += kInt64Size;
      return true;
  }
}

PackName PackElementName(const PacketView& message, uint64_t pos, uint64_t length) {
  for (const KeptName& kept : kKeptNames)
    if (length == kept.length && message.Equals(pos, kept.text, kept.length)) return kept.code;
  return kPackOtherName;
}

PackStatus StorePackString(const PacketView& message, PackResult& result, PackName name, uint64_t pos,
                           uint64_t length) {
  switch (name) {
    case kPackTargetHostname:
      result.target_hostname.offset = message.start + pos;
      result.target_hostname.length = length;
      return kPackStored;
    case kPackDestIp:
      return ParseIpv4Text(message, pos, length, result.dest_ip) ? kPackStored : kPackRejected;
    case kPackResultIp:
      return ParseIpv4Text(message, pos, length, result.result_ip) ? kPackStored : kPackRejected;
    default:
      return kPackNotKept;
  }
}

PackStatus StorePackInt(PackResult& result, PackName name, uint16_t value) {
  if (name != kPackResultPort) return kPackNotKept;
  if (value == 0) return kPackRejected;
  result.result_port = value;
  return kPackStored;
}

}  // namespace zorv
