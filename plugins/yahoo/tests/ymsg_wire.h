// YMSG messages, messenger JSON bodies and gzip for the yahoo plug-in's
// tests and crafted captures, as byte strings.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ymsgwire {

using Pairs = std::vector<std::pair<int, std::string>>;

// key C0 80 value C0 80 for each pair (or "^$" in the XML form).
inline std::string PairBytes(const Pairs& pairs, const std::string& sep = "\xC0\x80") {
  std::string out;
  for (const auto& p : pairs) out += std::to_string(p.first) + sep + p.second + sep;
  return out;
}

inline std::string U16(uint32_t v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
inline std::string U32(uint32_t v) { return U16(v >> 16) + U16(v & 0xFFFF); }

// A binary message: "YMSG", version 16, vendor 0, the payload length, the
// service, status and session id, then the payload.
inline std::string Binary(uint16_t service, uint32_t session, const std::string& payload, uint32_t status = 0) {
  return "YMSG" + U16(16) + U16(0) + U16(static_cast<uint32_t>(payload.size())) + U16(service) + U32(status) +
         U32(session) + payload;
}
inline std::string Binary(uint16_t service, uint32_t session, const Pairs& pairs) {
  return Binary(service, session, PairBytes(pairs));
}

// An XML message and its NUL separator.
inline std::string Xml(uint16_t service, uint32_t session, const Pairs& pairs) {
  return "<Ymsg Command=\"" + std::to_string(service) + "\" Status=\"0\" Version=\"16\" VendorId=\"0\" SessionId=\"" +
         std::to_string(session) + "\">" + PairBytes(pairs, "^$") + "</Ymsg>" + std::string(1, '\0');
}

inline std::string Gzip(const std::string& text) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  const bool ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(ok ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

inline std::string HttpResponse(const std::string& status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

}  // namespace ymsgwire
