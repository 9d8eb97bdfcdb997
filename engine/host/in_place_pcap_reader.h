// Reads a classic pcap file in large buffers and walks its records where
// they lie: a frame costs the reader a few comparisons and no copy.  A
// thread of its own reads the next buffers while the records of the
// current one are walked.  A frame's bytes stay valid as long as the buffer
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
  // its start, only when it answers kOpened.
  OpenResult Open(int fd);
  // 1: a frame; 0: end of file; -1: the file is damaged (message in error()).
  int Next(CaptureFrame& frame);
  int link_type() const { return link_type_; }
  const std::string& error() const { return error_; }

  // Bytes of one buffer: more than the largest record (16 + 262144).
  static constexpr uint32_t kBufferBytes = 512u << 10;

 private:
  class BufferPool;
  class ReadAhead;
  struct Chunk;
  // Makes `n` bytes from pos_ readable; false at the end of the file
  // (or with error_ set when reading fails).
  bool Have(uint32_t n);
  // Notes the end of the file when `c` is its last chunk.
  void TakeEnd(Chunk& c);
  uint32_t Word(const uint8_t* p) const;

  std::shared_ptr<BufferPool> pool_;
  std::unique_ptr<ReadAhead> read_ahead_;
  int fd_ = -1;
  bool end_of_file_ = false;
  bool swapped_ = false;
  bool nano_ = false;
  uint32_t snapshot_ = 0;
  int link_type_ = -1;
  // The bytes records are walked in: a chunk of the file, or a record that
  // lay across two chunks, put together.
  FrameStorage buffer_;
  const uint8_t* bytes_ = nullptr;
  uint32_t pos_ = 0;  // the next record
  uint32_t end_ = 0;
  // The chunk after a record put together, and where in it the walk goes on.
  std::unique_ptr<Chunk> next_;
  uint32_t next_pos_ = 0;
  std::string read_error_;  // reading failed after the last chunk
  std::string error_;
};

}  // namespace zorv
