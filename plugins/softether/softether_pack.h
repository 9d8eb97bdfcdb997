// The PACK message of SoftEther's NAT-traversal exchange: a big-endian
// element count, then named, typed elements, each
//   name length + 1, name, type, value count (1), value
// where the value is a 32-bit number (type 0), a 64-bit number (type 4) or
// a size and that many bytes (types 1, 2 and 3).  The reader keeps four
// values and reads every field through the bounded view of the datagram;
// each step is bounded against the message before it is taken, in 64-bit
// arithmetic, so no size can wrap the position back into the message.
#pragma once

#include <cstdint>

#include "framework/packet_view.h"
#include "zorv/types.h"

namespace zorv {

// Counts a request or reply may carry.
inline constexpr uint32_t kPackMinElements = 1;
inline constexpr uint32_t kPackMaxElements = 16;

enum PackType : uint32_t { kPackInt = 0, kPackData = 1, kPackString = 2, kPackUnicode = 3, kPackInt64 = 4 };

// The element names the reader keeps.
enum PackName : uint8_t {
  kPackOtherName = 0,
  kPackTargetHostname = 1,
  kPackDestIp = 2,
  kPackResultIp = 3,
  kPackResultPort = 4,
};

enum PackStatus : uint8_t { kPackStored = 1, kPackNotKept = 2, kPackRejected = 3 };

// A window on bytes of the datagram: stream offset and length.  Valid only
// while the datagram is being inspected.
struct PackWindow {
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct PackResult {
  IpAddr dest_ip;
  IpAddr result_ip;
  uint16_t result_port = 0;
  PackWindow target_hostname;
};

// The whole message: count in [kPackMinElements, kPackMaxElements] and
// that many well-formed elements.  Bytes after them are not read.
bool ReadPack(const PacketView& message, PackResult& result);
// The element count at position 0, or 0 when the message is 4 bytes or
// shorter.
uint32_t PackElementCount(const PacketView& message);
// The elements after the count; false at the first that fails.
bool ReadPackElements(const PacketView& message, uint32_t count, PackResult& result);
// One element at `pos`; on success `pos` stands at the next element.
bool ReadPackElement(const PacketView& message, uint64_t& pos, PackResult& result);
// The code of the name of `length` bytes at `pos` (letter case counts).
PackName PackElementName(const PacketView& message, uint64_t pos, uint64_t length);
// A string value: the host name as a window, the addresses parsed from
// dotted IPv4 text (kPackRejected when they do not parse).
PackStatus StorePackString(const PacketView& message, PackResult& result, PackName name, uint64_t pos,
                           uint64_t length);
// An integer value's low 16 bits: the result port (kPackRejected for 0).
PackStatus StorePackInt(PackResult& result, PackName name, uint16_t value);

}  // namespace zorv
