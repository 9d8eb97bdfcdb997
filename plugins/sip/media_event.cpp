#include "media_event.h"

#include "zorv/conn.h"
#include "zorv/runtime.h"

namespace zorv {
namespace sip {

namespace {

void PutBig(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

uint64_t GetBig(const uint8_t* in, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | in[i];
  return v;
}

}  // namespace

uint32_t MediaEventWireSize(uint32_t) { return kMediaEventWireSize; }
uint32_t MediaEventHostSize(uint32_t) { return sizeof(MediaEndpointEvent); }

bool SerializeMediaEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != sizeof(MediaEndpointEvent) || output_size < kMediaEventWireSize) return false;
  MediaEndpointEvent e;
  murb_memcpy(&e, input, sizeof e);
  uint8_t* w = static_cast<uint8_t*>(output);
  PutBig(w + 0, static_cast<uint32_t>(e.media_id), 4);
  PutBig(w + 4, static_cast<uint32_t>(e.app_id), 4);
  PutBig(w + 8, static_cast<uint32_t>(e.media_app_id), 4);
  PutBig(w + 12, e.first.hi, 8);
  PutBig(w + 20, e.first.lo, 8);
  PutBig(w + 28, e.last.hi, 8);
  PutBig(w + 36, e.last.lo, 8);
  PutBig(w + 44, e.port, 2);
  w[46] = e.transport;
  return true;
}

bool DeserializeMediaEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  // A payload of any other length is not one of ours: nothing is read.
  if (!input || !output || input_size != kMediaEventWireSize || output_size < sizeof(MediaEndpointEvent)) return false;
  const uint8_t* w = static_cast<const uint8_t*>(input);
  MediaEndpointEvent e;
  e.media_id = static_cast<int32_t>(GetBig(w + 0, 4));
  e.app_id = static_cast<int32_t>(GetBig(w + 4, 4));
  e.media_app_id = static_cast<int32_t>(GetBig(w + 8, 4));
  e.first = IpAddr(GetBig(w + 12, 8), GetBig(w + 20, 8));
  e.last = IpAddr(GetBig(w + 28, 8), GetBig(w + 36, 8));
  e.port = static_cast<uint16_t>(GetBig(w + 44, 2));
  e.transport = w[46];
  murb_memcpy(output, &e, sizeof e);
  return true;
}

uint32_t SdpMediaPusher::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  AppStack& stack = conn->app_stack;
  if (media_id_ != 0) stack.PushUnlessTop(media_id_);
  if (app_id_ != 0) stack.Push(app_id_, true);
  if (media_app_id_ != 0) stack.Push(media_app_id_, false);
  return kDone;
}

}  // namespace sip
}  // namespace zorv
