// Reading one DNS message (RFC 1035) through a FlowString whose position 0
// is the first header byte: the header fields, the plausibility check and
// the two name walkers.  Every read stays inside the message view.
#pragma once

#include <cstdint>

#include "zorv/flow_string.h"
#include "zorv/lyx/string.h"

namespace zorv {
namespace dns {

inline constexpr uint64_t kHeaderSize = 12;
inline constexpr uint64_t kQuestionTail = 4;   // QTYPE, QCLASS
inline constexpr uint64_t kRecordFixed = 10;   // TYPE, CLASS, TTL, RDLENGTH

inline constexpr uint8_t kQrBit = 0x80;       // byte 2
inline constexpr uint8_t kTcBit = 0x02;       // byte 2
inline constexpr uint8_t kZBit = 0x40;        // byte 3
inline constexpr uint8_t kMaxOpcode = 5;      // UPDATE
inline constexpr uint8_t kMaxRcode = 10;      // NOTZONE

// The fields of the 12-byte header that the handlers look at.
struct Header {
  uint8_t flags = 0;  // byte 2: QR, opcode, AA, TC, RD
  uint8_t codes = 0;  // byte 3: RA, Z, AD, CD, rcode
  uint16_t qdcount = 0;
  uint16_t ancount = 0;
  uint16_t nscount = 0;
  uint16_t arcount = 0;

  bool IsResponse() const { return (flags & kQrBit) != 0; }
  bool Truncated() const { return (flags & kTcBit) != 0; }
  uint8_t Opcode() const { return (flags >> 3) & 0x0F; }
  uint8_t Rcode() const { return codes & 0x0F; }
};

// The header of a message of at least 12 bytes.
Header ReadHeader(const FlowString& message);

// Opcode at most 5, rcode at most 10, Z clear; over TCP TC clear too.
bool HeaderPlausible(uint8_t flags, uint8_t codes, bool tcp);

// The end of the name at `pos` without following compression pointers:
// after its terminating zero, or after its first pointer.  False for a
// label or pointer that runs past the message, a reserved label type, or
// labels that together reach the message length.
bool SkipDnsName(const FlowString& message, uint64_t pos, uint64_t& end);

// Decodes the name at `pos` into dotted text (labels as they are, no
// trailing dot, empty for the root), following compression pointers.
// `end` is the position after the name as written (after its first
// pointer, or after its terminating zero).  Loops and forward pointers end
// once the walked label and pointer bytes reach the message length; a name
// longer than 255 bytes (RFC 1035) or with more than 128 pointers is
// malformed.  The text may hold any byte, NUL included.  False on malformed names or when
// the text cannot grow.
bool DecodeDnsName(const FlowString& message, uint64_t pos, uint64_t& end, lyx::string& text);

// Whether the first question name is a DNS-SD service name: optional
// labels, a service label "_" + 1 to 14 letters, digits or '-', then
// "_tcp" or "_udp", then "local".
bool IsBonjourName(const FlowString& message);

}  // namespace dns
}  // namespace zorv
