// The Azureus (Vuze) distributed hash table's UDP packets, told by their
// action codes.  A request opens with an 8-byte connection identifier
// (first byte with bit 7 set), then the action and a transaction
// identifier; a reply with the action, the transaction identifier and the
// connection identifier.  Byte 16 is the protocol version.  All numbers
// big-endian.
#pragma once

#include <cstdint>

namespace zorv {

class FlowBuffer;

namespace azureus {

enum Action : uint32_t {
  kPingRequest = 1024,
  kPingReply = 1025,
  kStoreRequest = 1026,
  kFindNodeRequest = 1028,
  kFindNodeReply = 1029,
  kFindValueRequest = 1030,
  kKeyBlockRequest = 1036,
};

// The bytes [start, start + size) of a flow buffer.
struct View {
  const FlowBuffer* buffer;
  uint64_t start;
  uint64_t size;
};

bool IsPingRequest(const View& v);
// The instance identifier of a request: false when its address does not
// fit the packet.
bool InstanceId(const View& v, uint32_t& id);

// On the client's buffer: the first ping of a flow, alone in it.
bool IsFirstPingRequest(const FlowBuffer& b);
// On the client's buffer: the kept first ping and, now, a further request
// of the same instance with a later transaction identifier.
bool IsRequestPair(const FlowBuffer& b);
// On the server's buffer `b`, with the client's `client`: the reply to the
// client's first ping.
bool IsPingReply(const FlowBuffer& b, const FlowBuffer& client);

}  // namespace azureus
}  // namespace zorv
