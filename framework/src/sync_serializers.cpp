#include "framework/sync_serializers.h"

#include "zorv/murb_c.h"

namespace zorv {
namespace {

constexpr uint32_t kAddressBytes = 16;

void PutAddress(const IpAddr& a, uint8_t* out) { a.ToBytes(out); }
IpAddr GetAddress(const uint8_t* in) { return IpAddr::FromIpv6(in); }

void PutUint32(uint32_t v, uint8_t* out) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}
uint32_t GetUint32(const uint8_t* in) {
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}

}  // namespace

uint32_t CopyEventSize(uint32_t size) { return size; }

bool CopyEventPayload(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (output_size < input_size || (input_size && (!input || !output))) return false;
  if (input_size) murb_memcpy(output, input, input_size);
  return true;
}

uint32_t RuleEventSize(uint32_t size) { return size; }

bool SerializeRuleEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!CopyEventPayload(input, input_size, output, output_size)) return false;
  if (input_size >= 4) {
    uint32_t value;
    murb_memcpy(&value, input, 4);
    PutUint32(value, static_cast<uint8_t*>(output));
  }
  return true;
}

bool DeserializeRuleEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (!CopyEventPayload(input, input_size, output, output_size)) return false;
  if (input_size >= 4) {
    uint32_t value = GetUint32(static_cast<const uint8_t*>(input));
    murb_memcpy(output, &value, 4);
  }
  return true;
}

bool RegisterRuleEventSerialization(SyncEventId id) {
  return DistributedSyncEvent::RegisterSyncSerialization(id, &RuleEventSize, &SerializeRuleEvent, &RuleEventSize,
                                                         &DeserializeRuleEvent);
}

bool ReadRuleEvent(const void* payload, uint32_t size, uint32_t* value, const char** key, const char** pattern) {
  if (!payload || size < 4) return false;
  const char* bytes = static_cast<const char*>(payload);
  uint32_t key_at = 4;
  uint32_t i = key_at;
  while (i < size && bytes[i]) ++i;
  if (i >= size) return false;
  uint32_t pattern_at = i + 1;
  i = pattern_at;
  while (i < size && bytes[i]) ++i;
  if (i >= size) return false;
  if (value) murb_memcpy(value, bytes, 4);
  if (key) *key = bytes + key_at;
  if (pattern) *pattern = bytes + pattern_at;
  return true;
}

uint32_t EndpointsWireSize(uint32_t payload_size) {
  return payload_size / sizeof(Endpoint) * kEndpointWireSize;
}
uint32_t EndpointsHostSize(uint32_t wire_size) { return wire_size / kEndpointWireSize * sizeof(Endpoint); }

bool SerializeEndpoints(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  uint32_t records = input_size / sizeof(Endpoint);
  if (output_size < records * kEndpointWireSize || (records && (!input || !output))) return false;
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  for (uint32_t r = 0; r < records; ++r, in += sizeof(Endpoint), out += kEndpointWireSize) {
    Endpoint e;
    murb_memcpy(&e, in, sizeof e);
    PutAddress(e.address, out);
    out[16] = static_cast<uint8_t>(e.port >> 8);
    out[17] = static_cast<uint8_t>(e.port);
    out[18] = e.transport;
  }
  return true;
}

bool DeserializeEndpoints(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (input_size % kEndpointWireSize) return false;  // a cut record
  uint32_t records = input_size / kEndpointWireSize;
  if (output_size < records * sizeof(Endpoint) || (records && (!input || !output))) return false;
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  for (uint32_t r = 0; r < records; ++r, in += kEndpointWireSize, out += sizeof(Endpoint)) {
    Endpoint e;
    e.address = GetAddress(in);
    e.port = static_cast<uint16_t>((in[16] << 8) | in[17]);
    e.transport = in[18];
    murb_memcpy(out, &e, sizeof e);
  }
  return true;
}

uint32_t AddressesSize(uint32_t size) { return size / kAddressBytes * kAddressBytes; }

bool SerializeAddresses(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  uint32_t n = input_size / kAddressBytes;
  if (output_size < n * kAddressBytes || (n && (!input || !output))) return false;
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  for (uint32_t i = 0; i < n; ++i, in += kAddressBytes, out += kAddressBytes) {
    IpAddr a;
    murb_memcpy(&a, in, sizeof a);
    PutAddress(a, out);
  }
  return true;
}

bool DeserializeAddresses(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (input_size % kAddressBytes) return false;  // a cut address
  uint32_t n = input_size / kAddressBytes;
  if (output_size < n * kAddressBytes || (n && (!input || !output))) return false;
  const auto* in = static_cast<const uint8_t*>(input);
  auto* out = static_cast<uint8_t*>(output);
  for (uint32_t i = 0; i < n; ++i, in += kAddressBytes, out += kAddressBytes) {
    IpAddr a = GetAddress(in);
    murb_memcpy(out, &a, sizeof a);
  }
  return true;
}

uint32_t ServerEventSize(uint32_t size) { return size; }

bool SerializeServerEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (input_size < kAddressBytes || output_size < input_size || !input || !output) return false;
  IpAddr a;
  murb_memcpy(&a, input, sizeof a);
  PutAddress(a, static_cast<uint8_t*>(output));
  murb_memcpy(static_cast<uint8_t*>(output) + kAddressBytes, static_cast<const uint8_t*>(input) + kAddressBytes,
              input_size - kAddressBytes);
  return true;
}

bool DeserializeServerEvent(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  if (input_size < kAddressBytes || output_size < input_size || !input || !output) return false;
  const IpAddr a = GetAddress(static_cast<const uint8_t*>(input));
  murb_memcpy(output, &a, sizeof a);
  murb_memcpy(static_cast<uint8_t*>(output) + kAddressBytes, static_cast<const uint8_t*>(input) + kAddressBytes,
              input_size - kAddressBytes);
  return true;
}

IpAddr ToNetworkOrder(const IpAddr& address) {
  return IpAddr(__builtin_bswap64(address.hi), __builtin_bswap64(address.lo));
}

}  // namespace zorv
