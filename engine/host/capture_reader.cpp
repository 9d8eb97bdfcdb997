#include "capture_reader.h"

#include <pcap/pcap.h>

namespace zorv {

CaptureReader::~CaptureReader() {
  if (handle_) pcap_close(handle_);
}

bool CaptureReader::Open(const std::string& path) {
  char errbuf[PCAP_ERRBUF_SIZE] = {};
  handle_ = pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_MICRO, errbuf);
  if (!handle_) {
    error_ = errbuf[0] ? errbuf : "cannot open capture";
    return false;
  }
  link_type_ = pcap_datalink(handle_);
  return true;
}

int CaptureReader::Next(CaptureFrame& frame) {
  if (!handle_) return 0;
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  int r = pcap_next_ex(handle_, &header, &data);
  if (r == 1) {
    frame.data = data;
    frame.captured = header->caplen;
    frame.length = header->len;
    frame.usec = static_cast<uint64_t>(header->ts.tv_sec) * 1000000u + static_cast<uint64_t>(header->ts.tv_usec);
    return 1;
  }
  if (r == PCAP_ERROR_BREAK) return 0;
  error_ = pcap_geterr(handle_);
  if (error_.empty()) error_ = "damaged capture file";
  return -1;
}

}  // namespace zorv
