#include "frame_input.h"

#include "byte_reader.h"

namespace zorv::fuzz {

FrameInput DecodeFrameInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  FrameInput out;
  out.link_type = kLinkTypes[in.Byte() % (sizeof(kLinkTypes) / sizeof(kLinkTypes[0]))];
  out.settings = in.Byte();
  uint64_t usec = kStartUsec;
  while (!in.empty() && out.frames.size() < kMaxFrames) {
    uint16_t length = in.Uint16();
    usec += ClockStep(in.Byte());
    size_t taken = 0;
    const uint8_t* p = in.Take(length, &taken);
    out.frames.push_back({p, static_cast<uint32_t>(taken), usec});
  }
  return out;
}

}  // namespace zorv::fuzz
