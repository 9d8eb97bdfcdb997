// One frame as a capture reader hands it to the host.
#pragma once

#include <cstdint>
#include <memory>

namespace zorv {

// Keeps the bytes of frames read in place alive; every batch of frames
// that refers to them holds a reference.
using FrameStorage = std::shared_ptr<const void>;

struct CaptureFrame {
  const uint8_t* data = nullptr;
  uint32_t captured = 0;  // bytes present in `data`
  uint32_t length = 0;    // bytes on the wire
  uint64_t usec = 0;      // timestamp, microseconds since 1970
  // Set when `data` stays valid as long as this storage is referenced;
  // null when it is valid only until the reader's next frame.
  const FrameStorage* storage = nullptr;
};

}  // namespace zorv
