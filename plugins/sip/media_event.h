// A predicted media flow as it travels between worker threads (the
// replicated kSipMediaEvent), and the callback of the rules that name such
// a flow.
#pragma once

#include <cstdint>

#include "zorv/inspector.h"
#include "zorv/types.h"

namespace zorv {
namespace sip {

// Host form: what is posted and what every thread's handler receives.
struct MediaEndpointEvent {
  int32_t media_id = 0;  // RTP, RTCP, SRTP, SRTCP, or the UDP, TCP or SSL id
  int32_t app_id = 0;    // the SIP connection's application, 0 for none
  int32_t media_app_id = 0;  // the media label (RTPAUDIO, ...), 0 for none
  IpAddr first;
  IpAddr last;
  uint16_t port = 0;
  uint8_t transport = 0;  // kTransportUdp or kTransportTcp
};

// Wire form: the fields in order, packed, integers big-endian, each
// address a 128-bit big-endian number.
inline constexpr uint32_t kMediaEventWireSize = 47;

uint32_t MediaEventWireSize(uint32_t host_size);
uint32_t MediaEventHostSize(uint32_t wire_size);
// Both refuse (false, nothing written) an input that is not one whole
// record of its form or an output too small for the result.
bool SerializeMediaEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeMediaEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);

// Names the first packet of a predicted media flow: the media protocol
// (unless on top), then the application (current), then the media label
// (appended).  Always kDone.
class SdpMediaPusher : public Inspector {
 public:
  SdpMediaPusher(int32_t media_id, int32_t app_id, int32_t media_app_id)
      : media_id_(media_id), app_id_(app_id), media_app_id_(media_app_id) {}
  InspectFn Inspect;

  int32_t media_id() const { return media_id_; }
  int32_t app_id() const { return app_id_; }
  int32_t media_app_id() const { return media_app_id_; }

 private:
  int32_t media_id_;
  int32_t app_id_;
  int32_t media_app_id_;
};

}  // namespace sip
}  // namespace zorv
