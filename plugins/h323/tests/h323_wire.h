// H.323 messages for the tests and the golden captures: TPKT framing, a
// Q.931 message with its H.225.0 user-user part, and H.245 messages.  The
// ASN.1 parts are short stand-ins that hold what the recogniser looks for:
// the protocol identifiers and the announced addresses (a zero byte, four
// address bytes, a big-endian port).
#pragma once

#include <cstdint>
#include <string>

namespace h323wire {

inline std::string Be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
inline std::string V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return {char(a), char(b), char(c), char(d)}; }

// 0.0.8.2250.0.4 and 0.0.8.245.0.7 as they stand in PER: length 6, the octets.
inline const std::string kH225Id("\x06\x00\x08\x91\x4a\x00\x04", 7);
inline const std::string kH245Id("\x06\x00\x08\x81\x75\x00\x07", 7);

inline std::string Tpkt(const std::string& body) {
  return std::string("\x03\x00", 2) + Be16(static_cast<uint16_t>(body.size() + 4)) + body;
}

// A zero byte, then the address and the port.
inline std::string Channel(const std::string& v4, uint16_t port) { return std::string(1, '\0') + v4 + Be16(port); }

inline constexpr uint8_t kSetup = 0x05;
inline constexpr uint8_t kConnect = 0x07;

// A Q.931 message with a user-user element holding `uuie` (H.225.0).
inline std::string Q931(uint8_t type, const std::string& uuie) {
  const std::string user_user = std::string("\x05", 1) + uuie;
  return Tpkt(std::string("\x08\x02\x00\x01", 4) + static_cast<char>(type) + "\x7e" +
              Be16(static_cast<uint16_t>(user_user.size())) + user_user);
}
inline std::string SetupMessage(const std::string& extra = {}) {
  return Q931(kSetup, std::string("\x20\xa8", 2) + kH225Id + std::string("\x01\x40\x06", 3) + extra);
}
// A Connect that gives the H.245 address.
inline std::string Connect(const std::string& v4, uint16_t h245_port) {
  return Q931(kConnect, std::string("\x22\xc0", 2) + kH225Id + Channel(v4, h245_port) + std::string("\x22\xc0", 2));
}

// H.245 TerminalCapabilitySet (the identifier) and OpenLogicalChannelAck
// (the media and media control channels).
inline std::string TerminalCapabilitySet() {
  return Tpkt(std::string("\x02\x70\x01", 3) + kH245Id + std::string("\x80\x13\x80\x00\x32", 5));
}
inline std::string OpenLogicalChannelAck(const std::string& v4, uint16_t rtp_port) {
  return Tpkt(std::string("\x22\xc0\x00\x64\x04\x80\x14\x5c", 8) + Channel(v4, rtp_port) +
              Channel(v4, static_cast<uint16_t>(rtp_port + 1)) + std::string("\x03\x00\x01\x80", 4));
}

// A RAS gatekeeper request (UDP, no TPKT).
inline std::string GatekeeperRequest(const std::string& extra = {}) {
  return std::string("\x02\x20\x00\x00", 4) + kH225Id + std::string("\x00\x11\x02\x00", 4) + extra;
}

}  // namespace h323wire
