// Byte builders for OpenVPN packets: the session-opening pair, control
// packets carrying TLS records, acknowledgements and data packets, as UDP
// datagrams or, with OverTcp, as TCP records behind their two-byte length.
#pragma once

#include <cstdint>
#include <string>

namespace zorv {
namespace openvpn {
namespace test {

using Bytes = std::string;

enum : uint8_t {
  kOpHardResetClientV1 = 1,
  kOpHardResetServerV1 = 2,
  kOpSoftReset = 3,
  kOpControl = 4,
  kOpAck = 5,
  kOpData = 6,
  kOpHardResetClientV2 = 7,
  kOpHardResetServerV2 = 8,
  kOpDataV2 = 9,
};

inline Bytes Be(uint64_t v, int bytes) {
  Bytes out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// What follows the opcode byte of every packet: the sender's session id,
// the authentication block of the long form (an HMAC, a packet id, a
// time), the acknowledgements with the peer's session id.
struct Header {
  uint8_t opcode = kOpHardResetClientV2;
  uint64_t session = 0;
  bool long_form = false;
  int acks = 0;  // acknowledged ids 0 .. acks-1
  uint64_t remote_session = 0;
};

inline Bytes Start(const Header& h) {
  Bytes out = Be(static_cast<uint64_t>(h.opcode) << 3, 1) + Be(h.session, 8);
  if (h.long_form) out += Bytes(20, '\x5a') + Be(1, 4) + Be(0x5f000000, 4);
  out += Be(static_cast<uint64_t>(h.acks), 1);
  for (int i = 0; i < h.acks; ++i) out += Be(static_cast<uint64_t>(i), 4);
  if (h.acks > 0) out += Be(h.remote_session, 8);
  return out;
}

// The opener: no acknowledgement, message id 0 (14 bytes, 42 long).
inline Bytes Opener(uint64_t session, bool long_form = false, uint8_t opcode = kOpHardResetClientV2,
                    uint32_t message_id = 0) {
  return Start({opcode, session, long_form, 0, 0}) + Be(message_id, 4);
}

// The answer: acknowledges the opener and names its session (26 bytes, 54 long).
inline Bytes Answer(uint64_t session, uint64_t opener_session, bool long_form = false,
                    uint8_t opcode = kOpHardResetServerV2) {
  return Start({opcode, session, long_form, 1, opener_session}) + Be(0, 4);
}

// A control packet with message id `id` and TLS bytes; acknowledging one
// packet of the peer when `remote` is not 0.
inline Bytes Control(uint64_t session, uint64_t remote, uint32_t id, const Bytes& tls, bool long_form = false) {
  return Start({kOpControl, session, long_form, remote ? 1 : 0, remote}) + Be(id, 4) + tls;
}

inline Bytes Ack(uint64_t session, uint64_t remote, bool long_form = false) {
  return Start({kOpAck, session, long_form, 1, remote});
}

// A data packet of the first format: opcode and key id, then ciphertext.
inline Bytes Data(const Bytes& ciphertext, uint8_t key_id = 0) {
  return Be((static_cast<uint64_t>(kOpData) << 3) | key_id, 1) + ciphertext;
}

inline Bytes OverTcp(const Bytes& packet) { return Be(packet.size(), 2) + packet; }

}  // namespace test
}  // namespace openvpn
}  // namespace zorv
