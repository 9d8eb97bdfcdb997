// A capture file read in place: its frames one by one or a chunk at a
// time, from buffers the reader fills ahead on threads of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture_frame.h"

namespace zorv {

class InPlaceReader {
 public:
  virtual ~InPlaceReader() = default;
  // 1: a frame; 0: end of file; -1: the file is damaged (message in error()).
  virtual int Next(CaptureFrame& frame) = 0;
  // The frames a chunk at a time instead (not mixed with Next): null after
  // the last chunk, which has `last` set and its error in error() too.
  virtual std::shared_ptr<const CaptureChunk> NextChunk() = 0;
  // libpcap's link type (DLT_*) of the file, or of its first interface.
  virtual int link_type() const = 0;
  virtual const std::string& error() const = 0;
  // The snapshot length the records counted in over_snapshot() were longer
  // than (kMixedSnapshots when they differ), and how many records handed
  // on so far were longer (read whole all the same).
  virtual uint32_t snapshot() const = 0;
  virtual uint64_t over_snapshot() const = 0;
};

}  // namespace zorv
