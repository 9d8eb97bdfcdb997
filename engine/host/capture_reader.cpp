#include "capture_reader.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "in_place_pcap_reader.h"
#include "in_place_pcapng_reader.h"

namespace zorv {
namespace {

// No link type we read has frames larger than this; libpcap refuses larger
// records too, this only keeps the promise independent of its version.
constexpr uint32_t kMaxFrameBytes = 256 * 1024;

}  // namespace

CaptureReader::CaptureReader() = default;

CaptureReader::~CaptureReader() {
  if (handle_) pcap_close(handle_);
}

bool CaptureReader::Open(const std::string& path, bool in_place, FrameMapper mapper, const ReadAheadPlan& plan) {
  // Opening the file here gives the reason without libpcap's copy of the
  // path, and tells an empty file apart from a damaged one.  "-" is
  // standard input, as tcpdump and tshark read it: a copy of it, which the
  // reader closes as it closes a file.
  int fd = path == kStandardInput ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                   : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (in_place && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    auto pcap = std::make_unique<InPlacePcapReader>();
    if (pcap->Open(fd, mapper, plan) == InPlacePcapReader::OpenResult::kOpened) {
      in_place_ = std::move(pcap);
    } else if (auto pcapng = std::make_unique<InPlacePcapngReader>();
               pcapng->Open(fd, mapper, plan) == InPlacePcapngReader::OpenResult::kOpened) {
      in_place_ = std::move(pcapng);
    }
    if (in_place_) {
      link_type_ = in_place_->link_type();
      return true;
    }
  }
  std::FILE* file = fdopen(fd, "rb");
  if (!file) {
    error_ = std::string("cannot open: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  return OpenWithLibpcap(file);
}

bool CaptureReader::OpenWithLibpcap(std::FILE* file) {
  int first = std::fgetc(file);
  if (first == EOF) {
    error_ = std::ferror(file) ? std::string("cannot read: ") + std::strerror(errno) : "empty file, not a capture";
    std::fclose(file);
    return false;
  }
  std::ungetc(first, file);

  char errbuf[PCAP_ERRBUF_SIZE] = {};
  handle_ = pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_MICRO, errbuf);
  if (!handle_) {  // libpcap leaves the file to us when it fails
    std::fclose(file);
    if (!std::strcmp(errbuf, "unknown file format")) {
      error_ = "not a pcap or pcapng capture";
    } else {
      error_ = errbuf[0] ? errbuf : "cannot read the capture";
    }
    return false;
  }
  link_type_ = pcap_datalink(handle_);
  return true;
}

uint32_t CaptureReader::snapshot() const { return in_place_ ? in_place_->snapshot() : 0; }

uint64_t CaptureReader::over_snapshot() const { return in_place_ ? in_place_->over_snapshot() : 0; }

std::shared_ptr<const CaptureChunk> CaptureReader::NextChunk() {
  if (!in_place_) return nullptr;
  std::shared_ptr<const CaptureChunk> c = in_place_->NextChunk();
  if (c && c->last) error_ = in_place_->error();
  return c;
}

int CaptureReader::Next(CaptureFrame& frame) {
  if (in_place_) {
    int r = in_place_->Next(frame);
    if (r < 0) error_ = in_place_->error();
    return r;
  }
  if (!handle_) return 0;
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  int r = pcap_next_ex(handle_, &header, &data);
  if (r == 1) {
    if (header->caplen > kMaxFrameBytes) {
      error_ = "captured length " + std::to_string(header->caplen) + " is over the limit of " +
               std::to_string(kMaxFrameBytes) + " bytes";
      return -1;
    }
    frame.data = data;
    frame.captured = header->caplen;
    // A frame cannot have been shorter on the wire than what was captured of it.
    frame.length = header->len < header->caplen ? header->caplen : header->len;
    frame.usec = static_cast<uint64_t>(header->ts.tv_sec) * 1000000u + static_cast<uint64_t>(header->ts.tv_usec);
    frame.storage = nullptr;
    frame.link_type = -1;
    return 1;
  }
  if (r == PCAP_ERROR_BREAK) return 0;
  error_ = pcap_geterr(handle_);
  if (error_.empty()) error_ = "damaged capture file";
  return -1;
}

}  // namespace zorv
