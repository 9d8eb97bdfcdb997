#include "rtsp_media_event.h"

#include "zorv/murb_c.h"

namespace zorv {

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | p[i];
  return v;
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

uint32_t RtspMediaEventWireSize(uint32_t) { return kRtspMediaEventWireSize; }
uint32_t RtspMediaEventHostSize(uint32_t) { return sizeof(RtspMediaEvent); }

bool SerializeRtspMediaEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != sizeof(RtspMediaEvent) || output_size < kRtspMediaEventWireSize)
    return false;
  RtspMediaEvent e;
  murb_memcpy(&e, input, sizeof e);
  uint8_t* w = static_cast<uint8_t*>(output);
  Put64(w, e.address.hi);
  Put64(w + 8, e.address.lo);
  Put16(w + 16, e.first_port);
  Put16(w + 18, e.last_port);
  w[20] = e.transport;
  for (uint32_t i = 0; i < RtspMediaEvent::kMaxProtocols; ++i)
    Put32(w + 21 + 4 * i, static_cast<uint32_t>(e.protocols[i]));
  return true;
}

bool DeserializeRtspMediaEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != kRtspMediaEventWireSize || output_size < sizeof(RtspMediaEvent))
    return false;
  const uint8_t* w = static_cast<const uint8_t*>(input);
  RtspMediaEvent e;
  e.address.hi = Get64(w);
  e.address.lo = Get64(w + 8);
  e.first_port = Get16(w + 16);
  e.last_port = Get16(w + 18);
  e.transport = w[20];
  for (uint32_t i = 0; i < RtspMediaEvent::kMaxProtocols; ++i)
    e.protocols[i] = static_cast<int32_t>(Get32(w + 21 + 4 * i));
  murb_memcpy(output, &e, sizeof e);
  return true;
}

}  // namespace zorv
