// One frame as a capture reader hands it to the host.
#pragma once

#include <cstdint>
#include <memory>

namespace zorv {

// Keeps the bytes of frames read in place alive; every batch of frames
// that refers to them holds a reference.
using FrameStorage = std::shared_ptr<const void>;

// What the host works out of a frame before it picks a worker: where the
// classified part lies (offset and length in the frame, its LinkKind) and
// the hash that picks the worker.  A reader that walks records on a
// thread of its own works it out there, while the frame is in its cache.
struct FrameMapping {
  int8_t kind = -1;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t hash = 0;
};
using FrameMapper = void (*)(int link_type, const uint8_t* data, uint32_t captured, FrameMapping* out);

struct CaptureFrame {
  const uint8_t* data = nullptr;
  uint32_t captured = 0;  // bytes present in `data`
  uint32_t length = 0;    // bytes on the wire
  uint64_t usec = 0;      // timestamp, microseconds since 1970
  // Set when `data` stays valid as long as this storage is referenced;
  // null when it is valid only until the reader's next frame.
  const FrameStorage* storage = nullptr;
  // Set by a reader opened with a FrameMapper.
  const FrameMapping* mapping = nullptr;
};

}  // namespace zorv
