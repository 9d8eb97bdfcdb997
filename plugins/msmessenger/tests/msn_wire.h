// Messenger bytes for the tests and the golden captures: Base64 text and
// the UUN payload that wraps a SIP INVITE with an SDP body.
#pragma once

#include <cstdint>
#include <string>

namespace msnwire {

inline std::string Base64(const std::string& in) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<uint8_t>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// An INVITE from alice to bob whose headers include `type_header`.
inline std::string Invite(const std::string& sdp, const std::string& type_header = "c: application/sdp\r\n") {
  return "INVITE MSNMSGR:bob@example.com MSNSLP/1.0\r\nTo: <msnmsgr:bob@example.com>\r\n"
         "From: <msnmsgr:alice@example.com>\r\n" +
         type_header + "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

inline std::string Candidate(const char* transport, const char* address, const char* port) {
  return std::string("a=candidate:1 1 ") + transport + " 2130706431 " + address + " " + port + " typ host\r\n";
}

// The <sip> element of a UUN or UBN payload.
inline std::string Payload(const std::string& invite) {
  return "<sip e=\"base64\" fid=\"1\" i=\"3\"><msg>" + Base64(invite) + "</msg></sip>";
}

// A command line whose last argument is the payload's length, and the payload.
inline std::string Command(const std::string& line, const std::string& payload) {
  return line + " " + std::to_string(payload.size()) + "\r\n" + payload;
}

}  // namespace msnwire
