// The record layers of TLS and SSLv2 over one direction's flow buffer: the
// test that decides whether a direction starts with TLS, and the parsers
// that cut the stream into records, hand handshake bytes to the handshake
// parser and report milestones to the connection's state.
#pragma once

#include <cstdint>

#include "handshake.h"
#include "tls_state.h"
#include "zorv/flow_buffer.h"
#include "zorv/lyx/refcnt.h"

namespace zorv {
namespace tls {

// Header tests: 254 header not yet buffered, 255 not a header.
constexpr uint32_t kHeaderIncomplete = 254;
constexpr uint32_t kHeaderInvalid = 255;

enum Detection : uint32_t { kDetectMore = 0, kDetectSslv2 = 1, kDetectTls = 2, kDetectNotTls = 3 };

// The content type (20..23) of the TLS record header at offset.
uint32_t ParseTlsHeader(const FlowBuffer& b, uint64_t offset, uint64_t& length);
// The message type (0..8) of the SSLv2 record at offset.
uint32_t ParseSslv2Header(const FlowBuffer& b, uint64_t offset, uint64_t& header_length, uint64_t& record_length,
                          uint64_t& padding);
// 0 more data, 1 a CLIENT-HELLO whose lengths add up, 3 not one.
uint32_t CheckSslv2ClientHello(const FlowBuffer& b, uint64_t body, uint64_t record_length);
// TLS when the direction starts with a handshake record holding a
// ClientHello, SSLv2 for a consistent CLIENT-HELLO.
uint32_t DetectRecordLayer(const FlowBuffer& b, uint64_t offset);

class Record : public lyx::refcnt, public dynamically_createable {
 public:
  // Parses from Position on; a result of 2 leaves in b.read_position the
  // first byte that has to stay buffered.
  virtual uint32_t Parse(FlowBuffer& b, uint8_t direction, const PacketContext& ctx) = 0;
  virtual uint64_t Position() const = 0;
  virtual void SetPosition(uint64_t offset) = 0;
  virtual uint64_t RecordEnd() const = 0;
};

class TlsRecord : public Record {
 public:
  // Most handshake bytes held while a message is reassembled from several
  // records.
  static constexpr uint64_t kMaxAssembly = FlowBuffer::kMaxKept;

  explicit TlsRecord(TlsState* owner) : owner_(owner), handshake_(owner) {}

  uint32_t Parse(FlowBuffer& b, uint8_t direction, const PacketContext& ctx) override;
  uint64_t Position() const override { return position_; }
  void SetPosition(uint64_t offset) override { position_ = offset; }
  uint64_t RecordEnd() const override { return record_end_; }

  const HandshakeParser& handshake() const { return handshake_; }
  bool Reassembling() const { return reassembling_; }

 private:
  uint32_t ParseHandshake(FlowBuffer& b, uint8_t direction, const PacketContext& ctx);
  uint32_t ContinueAssembly(FlowBuffer& b, uint8_t direction, const PacketContext& ctx, uint64_t limit);
  uint32_t ApplicationData(FlowBuffer& b, uint8_t direction, const PacketContext& ctx);

  uint32_t header_state_ = kHeaderIncomplete;
  uint64_t position_ = 0;
  uint64_t record_end_ = 0;
  uint64_t body_cursor_ = 0;  // application data not yet handed on; handshake bytes not yet copied
  TlsState* owner_;
  HandshakeParser handshake_;
  uint8_t cipher_changed_[2] = {0, 0};
  // A message that continues in a later record is read from a copy of the
  // handshake bytes, record headers left out.
  bool reassembling_ = false;
  FlowBuffer assembly_;
};

class Sslv2Record : public Record {
 public:
  explicit Sslv2Record(TlsState* owner) : owner_(owner) {}

  uint32_t Parse(FlowBuffer& b, uint8_t direction, const PacketContext& ctx) override;
  uint64_t Position() const override { return position_; }
  void SetPosition(uint64_t offset) override { position_ = offset; }
  uint64_t RecordEnd() const override { return record_end_; }

 private:
  uint64_t position_ = 0;
  uint64_t record_end_ = 0;
  uint64_t padding_ = 0;
  TlsState* owner_;
  uint32_t state_ = kHeaderIncomplete;
};

}  // namespace tls
}  // namespace zorv
