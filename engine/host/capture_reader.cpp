#include "capture_reader.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "capture_source.h"
#include "capture_words.h"
#include "in_place_pcap_reader.h"
#include "in_place_pcapng_reader.h"

namespace zorv {
namespace {

// No link type we read has frames larger than this; libpcap refuses larger
// records too, this only keeps the promise independent of its version.
constexpr uint32_t kMaxFrameBytes = 256 * 1024;

// A stdio stream that reads a capture source from its first byte, for
// libpcap; the source outlives it.
struct SourceStream {
  CaptureSource* source;
  uint64_t at = 0;
};

ssize_t ReadSourceStream(void* cookie, char* to, size_t length) {
  auto* stream = static_cast<SourceStream*>(cookie);
  uint32_t got = 0;
  std::string error;
  const auto wanted = static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX));
  if (!stream->source->ReadAt(reinterpret_cast<uint8_t*>(to), wanted, stream->at, &got, &error)) {
    if (errno == 0) errno = EIO;
    return -1;
  }
  stream->at += got;
  return got;
}

int CloseSourceStream(void* cookie) {
  delete static_cast<SourceStream*>(cookie);
  return 0;
}

std::FILE* OpenSourceStream(CaptureSource& source) {
  auto* stream = new SourceStream{&source};
  cookie_io_functions_t functions{};
  functions.read = ReadSourceStream;
  functions.close = CloseSourceStream;
  std::FILE* file = fopencookie(stream, "rb", functions);
  if (!file) delete stream;
  return file;
}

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
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (in_place && !regular) return OpenPipe(fd, mapper, plan);
  if (in_place) {
    auto pcap = std::make_unique<InPlacePcapReader>();
    if (pcap->Open(fd, mapper, plan) == InPlacePcapReader::OpenResult::kOpened) {
      in_place_ = std::move(pcap);
    } else {
      auto source = std::make_unique<CaptureSource>(fd, true);
      auto pcapng = std::make_unique<InPlacePcapngReader>();
      if (pcapng->Open(source, mapper, plan) == InPlacePcapngReader::OpenResult::kOpened) {
        in_place_ = std::move(pcapng);
      } else {
        fd = source->Release();
      }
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

// A pipe (or a device) is read once: a pcapng capture by the in-place
// reader, which reads files of several link types whole, anything else by
// libpcap, through a stream that begins again with the bytes looked at.
bool CaptureReader::OpenPipe(int fd, FrameMapper mapper, const ReadAheadPlan& plan) {
  pipe_ = std::make_unique<CaptureSource>(fd, false);
  uint8_t magic[4] = {};
  uint32_t got = 0;
  std::string error;
  if (!pipe_->ReadAt(magic, sizeof magic, 0, &got, &error)) {
    error_ = "cannot read: " + error;
    return false;
  }
  if (got == sizeof magic && Le32(magic) == kPcapngSectionHeaderBlock) {
    auto pcapng = std::make_unique<InPlacePcapngReader>();
    if (pcapng->Open(pipe_, mapper, plan) == InPlacePcapngReader::OpenResult::kOpened) {
      in_place_ = std::move(pcapng);
      link_type_ = in_place_->link_type();
      return true;
    }
  }
  std::FILE* file = OpenSourceStream(*pipe_);
  if (!file) {
    error_ = std::string("cannot open: ") + std::strerror(errno);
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
