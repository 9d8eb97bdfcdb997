// The identifiers of the google plug-in's own replicated events.
#pragma once

#include <cstdint>

#include "zorv/sync_event.h"

namespace zorv {

// The module under which the rtcp plug-in publishes its IP and port rule
// store (kIfaceIpPortRules).
inline constexpr uint32_t kRtcpStoreModule = 279;

// A mobile push-message server learnt from a DNS answer: one address.
inline constexpr SyncEventId kGoogleGcmServerEvent{21};
// The chat service's STUN server learnt from a DNS answer: one address.
inline constexpr SyncEventId kGoogleMediaServerEvent{22};
// The relays and STUN server of one chat media session, read from a relay
// server's answer (TalkRelayEvent, google_talk_relay.h).
inline constexpr SyncEventId kGoogleTalkRelayEvent{23};
// The Helpouts servers learnt from a DNS answer: an array of addresses.
inline constexpr SyncEventId kGoogleHelpoutsServersEvent{99};

}  // namespace zorv
