// The version-2 client header, the version-3 cookie, the lifetimes of
// learnt rules and the serialisers of kIperfTestFlowsEvent.
#include "iperf_inspector.h"

#include "zorv/app_pusher.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/murb_c.h"

namespace zorv::iperf {

namespace {

uint32_t Clamp(uint64_t seconds) {
  if (seconds < 1) return 1;
  return seconds > kMaxLifetime ? kMaxLifetime : static_cast<uint32_t>(seconds);
}

void PutU32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

uint32_t GetU32(const uint8_t* in) {
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}

constexpr uint32_t kAddressAt = kEndpointWireSize;
constexpr uint32_t kLifetimeAt = kEndpointWireSize + 16;

}  // namespace

bool ParseClientHeader(const FlowBuffer& b, uint64_t offset, IperfClientHeader& h) {
  if (offset < b.Begin() || b.End() < offset || b.End() - offset < 24) return false;
  h.flags = b.GetUInt32(offset);
  if (h.flags & ~(IperfClientHeader::kReverse | IperfClientHeader::kDual)) return false;
  h.threads = static_cast<int32_t>(b.GetUInt32(offset + 4));
  if (h.threads < 1 || h.threads > 65535) return false;
  h.port = static_cast<int32_t>(b.GetUInt32(offset + 8));
  if (h.port < 1 || h.port > 65535) return false;
  h.buffer_length = static_cast<int32_t>(b.GetUInt32(offset + 12));
  h.window = static_cast<int32_t>(b.GetUInt32(offset + 16));
  h.amount = static_cast<int32_t>(b.GetUInt32(offset + 20));
  return true;
}

bool IsIperf3Cookie(const uint8_t* bytes) {
  for (int i = 0; i < 36; ++i) {
    const uint8_t c = bytes[i];
    const bool ok = c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!ok) return false;
  }
  return bytes[36] == 0;
}

uint32_t LifetimeOfDuration(int32_t amount) {
  // Hundredths of a second, in 64 bits: INT32_MIN has no 32-bit negation.
  const uint64_t hundredths = static_cast<uint64_t>(-static_cast<int64_t>(amount));
  return Clamp(((3 * hundredths) >> 1) / 100);
}

uint32_t LifetimeOfAmount(int32_t amount, uint64_t bytes_per_second) {
  if (bytes_per_second == 0) return kDefaultLifetime;
  const uint64_t seconds = static_cast<uint64_t>(amount) / bytes_per_second;
  return Clamp((seconds * 3) >> 1);
}

uint32_t TestFlowWireSize(uint32_t host_size) {
  if (host_size == 0 || host_size % sizeof(IperfTestFlow) != 0) return 0;
  return host_size / sizeof(IperfTestFlow) * kTestFlowWireSize;
}

uint32_t TestFlowHostSize(uint32_t wire_size) {
  if (wire_size == 0 || wire_size % kTestFlowWireSize != 0) return 0;
  return wire_size / kTestFlowWireSize * sizeof(IperfTestFlow);
}

bool SerializeTestFlows(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  const uint32_t need = TestFlowWireSize(input_size);
  if (!input || !output || need == 0 || output_size < need) return false;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint8_t* out = static_cast<uint8_t*>(output);
  for (uint32_t i = 0; i < input_size / sizeof(IperfTestFlow); ++i) {
    IperfTestFlow flow;
    murb_memcpy(&flow, in + i * sizeof flow, sizeof flow);
    uint8_t* record = out + i * kTestFlowWireSize;
    if (!SerializeEndpoints(&flow.client, sizeof flow.client, record, kEndpointWireSize)) return false;
    flow.server.ToBytes(record + kAddressAt);
    PutU32(record + kLifetimeAt, flow.lifetime);
  }
  return true;
}

bool DeserializeTestFlows(const void* input, uint32_t input_size, void* output, uint32_t output_size) {
  const uint32_t need = TestFlowHostSize(input_size);
  if (!input || !output || need == 0 || output_size < need) return false;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint8_t* out = static_cast<uint8_t*>(output);
  for (uint32_t i = 0; i < input_size / kTestFlowWireSize; ++i) {
    const uint8_t* record = in + i * kTestFlowWireSize;
    IperfTestFlow flow;
    if (!DeserializeEndpoints(record, kEndpointWireSize, &flow.client, sizeof flow.client)) return false;
    flow.server = IpAddr::FromIpv6(record + kAddressAt);
    flow.lifetime = GetU32(record + kLifetimeAt);
    murb_memcpy(out + i * sizeof flow, &flow, sizeof flow);
  }
  return true;
}

uint32_t IperfPusher::Inspect(ParentDpi*, PktInfo&, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  IperfInspector* owner = ThreadInstance<IperfInspector>();
  if (!conn || !owner || tuple.src != server_) return kNoMatch;
  PushProtocolAlways(conn, owner->ProtocolId());
  return kDone;
}

}  // namespace zorv::iperf
