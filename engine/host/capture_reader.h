// Reads frames from a capture file (pcap or pcapng) through libpcap.
#pragma once

#include <cstdint>
#include <string>

struct pcap;

namespace zorv {

struct CaptureFrame {
  const uint8_t* data = nullptr;
  uint32_t captured = 0;  // bytes present in `data`
  uint32_t length = 0;    // bytes on the wire
  uint64_t usec = 0;      // timestamp, microseconds since 1970
};

class CaptureReader {
 public:
  CaptureReader() = default;
  ~CaptureReader();
  CaptureReader(const CaptureReader&) = delete;
  CaptureReader& operator=(const CaptureReader&) = delete;

  // False with a message in error() when the file cannot be read as a capture.
  bool Open(const std::string& path);
  // 1: a frame; 0: end of file; -1: the file is damaged (message in error()).
  int Next(CaptureFrame& frame);
  // libpcap's link type (DLT_*) of the capture.
  int link_type() const { return link_type_; }
  const std::string& error() const { return error_; }

 private:
  pcap* handle_ = nullptr;
  int link_type_ = -1;
  std::string error_;
};

}  // namespace zorv
