// Reads a pcapng file, or a pipe, in large buffers and walks its blocks
// where they lie: section headers, interface descriptions, enhanced, simple and
// obsolete packet blocks; every other block is skipped by its length.
// Each interface keeps its own link type, snapshot length and timestamp
// resolution, and each frame comes with its interface's link type
// (CaptureChunk::frame_links, CaptureFrame::link_type): one file may mix
// Ethernet with raw IP, microseconds with nanoseconds.
//
// One thread walks the blocks a few buffers ahead of the reader (where a
// block begins depends on every block before it); with more threads in
// the plan, as many others map the frames and group them by worker.  A chunk holds the packets whose blocks begin
// in its buffer; a last one that runs on past it is read whole into the
// chunk's spill.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture_frame.h"
#include "chunk_cursor.h"
#include "in_place_reader.h"

namespace zorv {

class CaptureSource;
class ReadBufferPool;

// A pcapng file begins with this block type (its section header), the
// same in either byte order.
inline constexpr uint32_t kPcapngSectionHeaderBlock = 0x0A0D0D0A;

class InPlacePcapngReader final : public InPlaceReader {
 public:
  enum class OpenResult { kOpened, kNotHandled };

  InPlacePcapngReader();
  ~InPlacePcapngReader() override;
  InPlacePcapngReader(const InPlacePcapngReader&) = delete;
  InPlacePcapngReader& operator=(const InPlacePcapngReader&) = delete;

  // Reads `source` (a file or a pipe) from its start, and takes it, only
  // when it answers kOpened: when the input begins with a section header
  // block of a version it reads.  Refused, a pipe's source still holds
  // what was read of it.
  OpenResult Open(std::unique_ptr<CaptureSource>& source, FrameMapper mapper = nullptr,
                  const ReadAheadPlan& plan = {});
  int Next(CaptureFrame& frame) override;
  std::shared_ptr<const CaptureChunk> NextChunk() override;
  // Of the file's first interface (-1 when none is described near its start).
  int link_type() const override { return link_type_; }
  const std::string& error() const override { return error_; }
  uint32_t snapshot() const override { return snapshot_; }
  uint64_t over_snapshot() const override { return over_snapshot_; }

  // The largest block read; larger ones are damage.
  static constexpr uint32_t kMaxBlockBytes = 16u << 20;
  // The most interfaces one section describes.
  static constexpr uint32_t kMaxInterfaces = 1u << 16;

 private:
  class ReadAhead;
  void Count(const CaptureChunk& c);

  std::unique_ptr<CaptureSource> source_;
  std::shared_ptr<ReadBufferPool> pool_;
  std::unique_ptr<ReadAhead> read_ahead_;
  int link_type_ = -1;
  bool mapped_ = false;
  ChunkCursor cursor_;  // the frames of the chunk being handed on
  uint64_t over_snapshot_ = 0;
  uint32_t snapshot_ = 0;
  bool ended_ = false;
  std::string error_;
};

}  // namespace zorv
