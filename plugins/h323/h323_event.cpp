#include "h323_event.h"

namespace zorv {

namespace {
}  // namespace

uint8_t H323KindTransport(int32_t kind) {
  return kind == kH323Media || kind == kH323NetMeetingMedia ? kTransportUdp : kTransportTcp;
}

uint32_t H323EventWireSize(uint32_t) { return kH323EventWireSize; }
uint32_t H323EventHostSize(uint32_t) { return sizeof(H323EndpointEvent); }

bool SerializeH323Event(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != sizeof(H323EndpointEvent) || output_size < kH323EventWireSize)
    return false;
  const auto* event = static_cast<const H323EndpointEvent*>(input);
  if (!SerializeEndpoints(&event->endpoint, sizeof event->endpoint, output, kEndpointWireSize)) return false;
  static_cast<uint8_t*>(output)[kEndpointWireSize] = static_cast<uint8_t>(event->kind & 0xFF);
  return true;
}

bool DeserializeH323Event(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!input || !output || input_size != kH323EventWireSize || output_size < sizeof(H323EndpointEvent))
    return false;
  H323EndpointEvent event;
  if (!DeserializeEndpoints(input, kEndpointWireSize, &event.endpoint, sizeof event.endpoint)) return false;
  event.kind = static_cast<const uint8_t*>(input)[kEndpointWireSize];
  *static_cast<H323EndpointEvent*>(output) = event;
  return true;
}

}  // namespace zorv
