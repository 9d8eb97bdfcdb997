// Reads a classic pcap file in large buffers and walks its records where
// they lie: a frame costs the reader a few comparisons and no copy.
// Threads of their own read the next pieces of the file and walk their
// records while the frames of earlier ones are handed on; each buffer
// holds the records that begin in its piece (CaptureChunk).  A frame's
// bytes stay valid as long as its chunk (CaptureFrame::storage) is
// referenced; buffers go back to a pool when the last batch referring to
// them is done, so memory stays at what is in flight.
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
#include "chunk_cursor.h"
#include "in_place_reader.h"

namespace zorv {

class ReadBufferPool;

class InPlacePcapReader final : public InPlaceReader {
 public:
  enum class OpenResult { kOpened, kNotHandled };

  InPlacePcapReader();
  ~InPlacePcapReader() override;
  InPlacePcapReader(const InPlacePcapReader&) = delete;
  InPlacePcapReader& operator=(const InPlacePcapReader&) = delete;

  // `fd` is an open regular file; the reader owns it, and reads it from
  // its start, only when it answers kOpened.  `mapper`, if given, maps each
  // frame on the read-ahead threads.
  OpenResult Open(int fd, FrameMapper mapper = nullptr, const ReadAheadPlan& plan = {});
  // 1: a frame; 0: end of file; -1: the file is damaged (message in error()).
  int Next(CaptureFrame& frame) override;
  // The frames a chunk at a time instead (not mixed with Next): null after
  // the last chunk, which has `last` set and its error in error() too.
  std::shared_ptr<const CaptureChunk> NextChunk() override;
  int link_type() const override { return link_type_; }
  const std::string& error() const override { return error_; }
  // The file's snapshot length, and the records handed on so far that were
  // longer (read whole all the same).
  uint32_t snapshot() const override { return format_.snapshot; }
  uint64_t over_snapshot() const override { return over_snapshot_; }

  // Bytes of the file a buffer holds by default.
  static constexpr uint32_t kBufferBytes = ReadAheadPlan{}.piece_bytes;

 private:
  class ReadAhead;
  struct Format {
    bool swapped = false;  // big-endian fields
    bool nano = false;     // nanosecond timestamps
    uint32_t snapshot = 0;
    int link_type = -1;
    FrameMapper mapper = nullptr;
  };

  std::shared_ptr<ReadBufferPool> pool_;
  std::unique_ptr<ReadAhead> read_ahead_;
  int fd_ = -1;
  Format format_;
  int link_type_ = -1;
  ChunkCursor cursor_;  // the frames of the chunk being handed on
  uint64_t over_snapshot_ = 0;
  bool ended_ = false;  // NextChunk has handed on the last chunk
  std::string error_;
};

}  // namespace zorv
