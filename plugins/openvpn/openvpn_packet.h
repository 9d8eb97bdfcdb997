// One OpenVPN packet as read from a flow buffer: the opcode, the peer's
// session id when the packet acknowledges something, and the control
// payload (the TLS records of the control channel).  The packet is a UDP
// datagram, or a TCP record without its two-byte length.
//
//   offset  size   field
//   0       1      opcode (high 5 bits) and key id (low 3 bits)
//   1       8      the sender's session id
//   9       28     authentication block (long form only)
//   9/37    1      acknowledgement count n
//   next    4n     acknowledged packet ids
//   next    8      the peer's session id (when n > 0)
//   next    4      message packet id (not for acknowledgements)
//   next    rest   control payload (control packets only)
#pragma once

#include <cstdint>

namespace zorv {

class FlowBuffer;

namespace openvpn {

enum Opcode : uint8_t {
  kHardResetClientV1 = 1,
  kHardResetServerV1 = 2,
  kSoftReset = 3,
  kControl = 4,
  kAck = 5,
  kData = 6,
  kHardResetClientV2 = 7,
  kHardResetServerV2 = 8,
};

// The session-opening packets of both sides, without and with the
// authentication block: the opener's carries no acknowledgement, the
// answer acknowledges it and carries the opener's session id.
inline constexpr uint64_t kOpenerSize = 14;
inline constexpr uint64_t kAnswerSize = 26;
inline constexpr uint64_t kAuthBlockSize = 28;
inline constexpr uint64_t kSessionIdSize = 8;
inline constexpr uint64_t kTcpLengthSize = 2;

struct Packet {
  uint8_t opcode = 0;
  uint64_t remote_session = 0;  // stream offset of the peer's session id
  bool has_remote_session = false;
  uint64_t payload = 0;  // stream offset and length of the control payload
  uint64_t payload_length = 0;
};

// Reads the packet of `length` bytes at stream offset `start` of `b`
// (`long_form`: it carries the authentication block).  False when it is
// too short for its fields or its opcode is not one of the eight; a
// control packet must carry payload.  Only bytes inside the packet are read.
bool ParseOpenvpnPacket(const FlowBuffer& b, uint64_t start, uint64_t length, bool long_form, Packet& out);

// Whether the packet of `length` bytes opens a session in the long form.
inline bool IsLongForm(uint64_t length) { return length >= kOpenerSize + kAuthBlockSize; }

}  // namespace openvpn
}  // namespace zorv
