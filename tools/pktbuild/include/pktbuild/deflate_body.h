// Compressed message bodies for captures and tests: the three framings a
// "Content-Encoding: gzip" or "deflate" body comes in.  Header-only on
// zlib: a program that includes it links ZLIB::ZLIB.
#pragma once

#include <zlib.h>

#include <string>

namespace pktbuild {

enum class DeflateFraming { kGzip, kZlib, kRaw };

// `text` deflated in the framing; the empty string when zlib refuses.
inline std::string Deflated(const std::string& text, DeflateFraming framing) {
  const int bits = framing == DeflateFraming::kGzip ? 16 + MAX_WBITS
                   : framing == DeflateFraming::kZlib ? MAX_WBITS
                                                      : -MAX_WBITS;
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, bits, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  const bool ended = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(z.total_out);
  deflateEnd(&z);
  return ended ? out : std::string();
}

inline std::string Gzip(const std::string& text) { return Deflated(text, DeflateFraming::kGzip); }
inline std::string RawDeflate(const std::string& text) { return Deflated(text, DeflateFraming::kRaw); }

}  // namespace pktbuild
