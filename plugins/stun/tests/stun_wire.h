// STUN, TURN and RTP byte strings for the stun plug-in's tests and
// captures.
#pragma once

#include <cstdint>
#include <string>

namespace stunwire {

inline std::string U16(uint16_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
inline std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)) + U16(static_cast<uint16_t>(v)); }

// One attribute, its value padded to 4 bytes.  `length` other than -1
// overrides the length field.
inline std::string Attr(uint16_t type, const std::string& value, int length = -1) {
  std::string a = U16(type) + U16(static_cast<uint16_t>(length < 0 ? value.size() : length)) + value;
  while (a.size() % 4) a += '\0';
  return a;
}

inline constexpr uint32_t kCookie = 0x2112A442;
inline const std::string kTransaction = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C";

// An RFC 5389 message with the cookie (or, with cookie 0, an RFC 3489 one
// whose transaction id starts with four more bytes).
inline std::string Message(uint16_t type, const std::string& attributes, uint32_t cookie = kCookie) {
  return U16(type) + U16(static_cast<uint16_t>(attributes.size())) + U32(cookie) + kTransaction + attributes;
}
inline std::string Classic(uint16_t type, const std::string& attributes) {
  return Message(type, attributes, 0x6A5B4C3D);
}

// XOR-MAPPED-ADDRESS of 192.0.2.77:40001 (any value will do here).
inline std::string XorMapped() { return Attr(0x0020, std::string("\x00\x01", 2) + U16(40001 ^ 0x2112) + U32(0xC000024D ^ kCookie)); }
inline std::string Software(const std::string& s) { return Attr(0x8022, s); }
inline std::string Username(const std::string& s) { return Attr(0x0006, s); }
inline std::string ChannelNumber(uint16_t n) { return Attr(0x000C, U16(n) + U16(0)); }
inline std::string DataAttr(const std::string& payload) { return Attr(0x0013, payload); }

inline std::string ChannelData(uint16_t channel, const std::string& payload) {
  return U16(channel) + U16(static_cast<uint16_t>(payload.size())) + payload;
}

// An RTP packet: version 2, payload type 0, 160 bytes of voice.
inline std::string Rtp(uint16_t seq, uint32_t timestamp, uint32_t ssrc = 0x11223344) {
  return std::string("\x80\x00", 2) + U16(seq) + U32(timestamp) + U32(ssrc) + std::string(160, '\xD5');
}

}  // namespace stunwire
