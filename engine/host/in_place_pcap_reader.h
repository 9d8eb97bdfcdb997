// Reads a classic pcap file in large buffers and walks its records where
// they lie: a frame costs the reader a few comparisons and no copy.  A
// thread of its own reads the next buffers and walks their records while
// the frames of the current one are handed on.  A frame's bytes stay valid as long as the buffer
// holding them (CaptureFrame::storage) is referenced; buffers go back to a
// pool when the last batch referring to them is done, so memory stays at
// what is in flight.
//
// It gives the frames, timestamps, lengths and errors libpcap gives for the
// same file.  Files it does not read the way libpcap would (pcapng, old
// versions, link types with byte-swapped pseudo-headers, ...) are left to
// libpcap: Open answers kNotHandled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture_frame.h"

namespace zorv {

class InPlacePcapReader {
 public:
  enum class OpenResult { kOpened, kNotHandled };

  InPlacePcapReader();
  ~InPlacePcapReader();
  InPlacePcapReader(const InPlacePcapReader&) = delete;
  InPlacePcapReader& operator=(const InPlacePcapReader&) = delete;

  // `fd` is an open regular file; the reader owns it, and reads it from
  // its start, only when it answers kOpened.  `mapper`, if given, maps each
  // frame on the read-ahead thread.
  OpenResult Open(int fd, FrameMapper mapper = nullptr);
  // 1: a frame; 0: end of file; -1: the file is damaged (message in error()).
  int Next(CaptureFrame& frame);
  int link_type() const { return link_type_; }
  const std::string& error() const { return error_; }

  // Bytes of one buffer: more than the largest record (16 + 262144).
  static constexpr uint32_t kBufferBytes = 512u << 10;

 private:
  class BufferPool;
  class ReadAhead;
  struct Record;
  struct Chunk;
  struct Format {
    bool swapped = false;  // big-endian fields
    bool nano = false;     // nanosecond timestamps
    uint32_t snapshot = 0;
    int link_type = -1;
    FrameMapper mapper = nullptr;
  };

  std::shared_ptr<BufferPool> pool_;
  std::unique_ptr<ReadAhead> read_ahead_;
  int fd_ = -1;
  Format format_;
  int link_type_ = -1;
  // The chunk whose records are being handed on, and the next of them.
  std::unique_ptr<Chunk> chunk_;
  size_t next_record_ = 0;
  std::string error_;
};

}  // namespace zorv
