// The protocol identifiers the sip plug-in names, looked up once per
// worker thread when it binds (its own names are SipInspector::kProtocols),
// and its replicated events.
#pragma once

#include <cstdint>

#include "zorv/sync_event.h"

namespace zorv {
namespace sip {

struct SipProtocolIds {
  int32_t rtp = 0;
  int32_t rtcp = 0;
  int32_t udp = 0;
  int32_t tcp = 0;
  int32_t ssl = 0;
  int32_t rtp_audio = 0;
  int32_t rtp_video = 0;
  int32_t magicjak = 0;
  int32_t vonage = 0;
  int32_t tmobile = 0;
  int32_t srtp = 0;
  int32_t srtcp = 0;
  int32_t srtp_audio = 0;
  int32_t srtp_video = 0;
};

}  // namespace sip

inline constexpr SyncEventId kSipMediaEvent{64};
inline constexpr SyncEventId kSipRulesEvent{65};

}  // namespace zorv
