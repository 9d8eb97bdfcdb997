// Splits the handshake bytes of one direction into messages and reads the
// fields that drive classification.  Resumable: an open message keeps its
// sub-state and cursor across packets.
#pragma once

#include <cstdint>

#include "tls_state.h"

namespace zorv {
namespace tls {

// Dispatch's answer when the next message does not lie wholly inside the
// current record (it continues in the next one): the record parser then
// reassembles it.  Never leaves the record parser.
constexpr uint32_t kSpansRecords = 100;

class HandshakeParser {
 public:
  static constexpr uint8_t kNoMessage = 99;
  static constexpr uint64_t kNoBound = ~uint64_t{0};

  explicit HandshakeParser(TlsState* owner = nullptr) : owner_(owner) {}
  void SetOwner(TlsState* owner) { owner_ = owner; }

  // Opens (when none is open) and continues one message.  limit: how far
  // the record's bytes are buffered; bound: the record's end, or kNoBound
  // when the buffer holds handshake bytes only.
  uint32_t Dispatch(FlowBuffer& b, uint8_t direction, const PacketContext& ctx, uint64_t limit, uint64_t bound);

  // The first byte a later call reads again (for FlowBuffer::Sync).
  uint64_t KeepFrom() const { return type_ == kNoMessage ? start_ : cursor_; }
  bool MessageOpen() const { return type_ != kNoMessage; }
  uint8_t type() const { return type_; }
  uint64_t start() const { return start_; }
  void set_start(uint64_t offset) { start_ = offset; }

 private:
  uint32_t ParseClientHello(FlowBuffer& b, uint8_t direction, const PacketContext& ctx);
  uint32_t ParseServerHello(FlowBuffer& b, uint8_t direction, const PacketContext& ctx);
  uint32_t ParseCertificate(FlowBuffer& b, uint8_t direction, const PacketContext& ctx);
  uint32_t ParseClientHelloExtension(uint16_t type, uint16_t length, FlowBuffer& b, const PacketContext& ctx);
  uint32_t ParseServerHelloExtension(uint16_t type, uint16_t length, FlowBuffer& b);
  // The extension loop shared by both hellos.
  template <typename OnExtension>
  uint32_t ParseExtensions(FlowBuffer& b, OnExtension on_extension);
  // Fixed fields: 4 when fewer than n bytes remain in the message, 2 when
  // they are not buffered yet, else 0.
  uint32_t Need(const FlowBuffer& b, uint64_t n) const;
  // A length of `width` bytes into counter_; 4 when the length or what it
  // counts passes the message end.
  uint32_t ReadLength(const FlowBuffer& b, uint64_t width);
  // Version, random and session-id length of a hello: cursor at the id,
  // counter_ its length.
  uint32_t ReadHelloStart(const FlowBuffer& b);
  // The session id at the cursor (empty when counter_ is 0), stepped over.
  uint32_t TakeSessionId(const FlowBuffer& b, lyx::string& id);
  // Skips up to counter_ buffered bytes; true when all are skipped.
  bool Skip(const FlowBuffer& b);
  // A message whose bytes are not read: waits for its end, then done.
  uint32_t SkipWhole(uint64_t limit) const { return end_ > limit ? kMoreData : kComplete; }

  uint8_t type_ = kNoMessage;
  uint64_t start_ = 0;
  uint64_t end_ = 0;
  uint64_t cursor_ = 0;
  uint32_t sub_state_ = 0;
  uint64_t counter_ = 0;
  TlsState* owner_ = nullptr;
};

}  // namespace tls
}  // namespace zorv
