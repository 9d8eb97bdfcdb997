// The standard payload serialisers of replicated events, registered with
// DistributedSyncEvent::RegisterSyncSerialization from InitPlugin:
//
//   opaque bytes     CopyEventSize, CopyEventPayload (both directions)
//   rule-store       RuleEventSize, SerializeRuleEvent, RuleEventSize, DeserializeRuleEvent
//   endpoints        EndpointsWireSize, SerializeEndpoints, EndpointsHostSize, DeserializeEndpoints
//   address arrays   AddressesSize, SerializeAddresses, AddressesSize, DeserializeAddresses
//   address + bytes  ServerEventSize, SerializeServerEvent, ServerEventSize, DeserializeServerEvent
//
// Conversions take (input, input size, output, output size) and return
// false, touching nothing, when the input is not whole records of their
// form or the output is smaller than the input converts to.
#pragma once

#include <cstdint>

#include "zorv/sync_event.h"
#include "zorv/types.h"

namespace zorv {

// A learnt endpoint: 24 bytes in memory, 19 on the wire (the address as a
// 128-bit network-order number, the port in network order, the transport).
struct Endpoint {
  IpAddr address;
  uint16_t port = 0;      // host order
  uint8_t transport = 0;  // IP protocol
  uint8_t padding[5] = {};
};
static_assert(sizeof(Endpoint) == 24, "an endpoint record is 24 bytes");
inline constexpr uint32_t kEndpointWireSize = 19;

// Opaque payloads: unchanged.
uint32_t CopyEventSize(uint32_t size);
bool CopyEventPayload(const void* input, uint32_t input_size, void* output, uint32_t output_size);

// Rule-store replication payload {32-bit value, key NUL, value pattern NUL}:
// the value in network order on the wire, the rest copied; a payload shorter
// than 4 bytes is copied unconverted.  Same size in both forms.
uint32_t RuleEventSize(uint32_t size);
bool SerializeRuleEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeRuleEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);
// Registers the rule-store pair for a store's id.
bool RegisterRuleEventSerialization(SyncEventId id);

// The parts of a rule-store payload (in memory).  False when it is shorter
// than 4 bytes or the key or the pattern is not terminated within it.
bool ReadRuleEvent(const void* payload, uint32_t size, uint32_t* value, const char** key, const char** pattern);

// Endpoint arrays: whole records only.
uint32_t EndpointsWireSize(uint32_t payload_size);
uint32_t EndpointsHostSize(uint32_t wire_size);
bool SerializeEndpoints(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeEndpoints(const void* input, uint32_t input_size, void* output, uint32_t output_size);

// Arrays of 16-byte addresses, each a 128-bit network-order number on the
// wire; sizes rounded down to a multiple of 16.
uint32_t AddressesSize(uint32_t size);
bool SerializeAddresses(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeAddresses(const void* input, uint32_t input_size, void* output, uint32_t output_size);

// Payloads that begin with one 16-byte address followed by bytes of their
// own (a learnt rule's text): the address as a 128-bit network-order
// number on the wire, the rest copied; same size in both forms.  A payload
// shorter than an address is refused.
uint32_t ServerEventSize(uint32_t size);
bool SerializeServerEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);
bool DeserializeServerEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size);

// One address with each 64-bit half byte-reversed: the memory image of the
// address in network order (on a little-endian host).  Its own inverse.
IpAddr ToNetworkOrder(const IpAddr& address);

}  // namespace zorv
