// The connection as the engine and the inspectors see it: flags and state
// words, a flow buffer per direction, the protocol list, the direction of
// the packet being handled, a unique key and the stored tuple.  The policy
// bits are described in docs/connection-policy.md.
#pragma once

#include <cstdint>

#include "zorv/api.h"
#include "zorv/app_stack.h"
#include "zorv/flow_buffer.h"
#include "zorv/interfaces.h"
#include "zorv/types.h"

namespace zorv {

// Bits of the flags word.  The upper 16 bits are the policy mask that the
// connection's state word is compared with (mask bit 0x01 is flag 0x10000,
// and so on up to mask bit 0x20, flag 0x200000).
struct ConnFlags {
  enum : uint32_t {
    Tracked = 0x1,           // opened through IConnTrack
    BufferingStopped = 0x2,  // payload is no longer buffered
    MoreData = 0x10000,      // state 0x01 keeps payload flowing
    Keep = 0x20000,          // state 0x02 keeps payload flowing
    Subclassify = 0x40000,   // sub-classification wanted
    Follow = 0x80000,        // keep following after classification
    Metadata = 0x100000,     // metadata attributes wanted
    Decapsulate = 0x200000,  // hand tunnelled packets back to classification
    PolicyMask = 0xFFFF0000,
  };
};

class MURB_API Conn : public IConnHandle, public lyx::refcnt, public dynamically_createable {
 public:
  // The policy every new connection of the calling thread starts with.
  static constexpr uint32_t kDefaultPolicy =
      ConnFlags::MoreData | ConnFlags::Keep | ConnFlags::Subclassify | ConnFlags::Follow | ConnFlags::Decapsulate;
  static constinit thread_local uint32_t l_default_policy MURB_ENGINE_TLS;
  // The connection the calling thread handles now (no reference held).
  static constinit thread_local Conn* l_active_conn MURB_ENGINE_TLS;
  // Told when a connection table of the calling thread ends a connection
  // (its close, idle expiry or eviction), with the capture time in engine
  // milliseconds at which it ended; `idle` for an idle expiry, whose end is
  // the moment it became idle rather than the packet or sweep that found it.
  // Null: nobody listens.
  static thread_local void (*l_end_observer)(Conn* conn, uint64_t end_ms, bool idle) MURB_ENGINE_TLS;

  // A fresh unique key.
  Conn();
  // A connection that shares the key of its parent connection.
  explicit Conn(uint64_t key);
  ~Conn() override;

  void* GetInterface(uint32_t id) override;
  virtual uint8_t GetIpProtocol();
  virtual void SetDirection(uint8_t direction);
  virtual uint8_t GetDirection();
  virtual uint64_t GetKey();
  virtual Tuple& GetTuple();
  // Clears the mask's bits in the upper half of the flags word.
  virtual void ClearFlags(uint16_t mask);
  virtual uint16_t GetState();
  virtual void SetUserData(uint64_t data);
  virtual uint64_t GetUserData();
  // The connection ended by idle expiry, or by its end (or the engine's).
  virtual void Expired();
  virtual void Closed();

  FlowBuffer& DirectionBuffer() { return buffers[direction & 1]; }
  FlowBuffer& OtherBuffer() { return buffers[(direction & 1) ^ 1]; }
  bool IsForward() const { return direction == 0; }
  bool IsReverse() const { return direction != 0; }

  // A key no live connection of this process has.
  static uint64_t NewKey();

  uint64_t last_activity = 0;  // engine milliseconds
  uint64_t key;
  uint32_t flags;
  uint16_t state = 1;          // the chain's combined result word
  FlowBuffer buffers[2];       // direction 0, direction 1
  AppStack app_stack;
  uint32_t app_word = 0;       // kept beside the protocol list for its owners
  uint8_t direction = 0;       // of the packet being handled
  Tuple tuple;                 // as the creator stored it
  uint64_t user_data = 0;
};

}  // namespace zorv
