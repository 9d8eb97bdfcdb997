// What the TLS parsers report, recorded, and a direction fed segment by
// segment the way a connection feeds it; the byte builders are
// pktbuild/tls_wire.h.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "pktbuild/tls_wire.h"
#include "record.h"
#include "tls_state.h"
#include "zorv/flow_buffer.h"

namespace zorv {
namespace tls {
namespace test {

// ---- What the parsers report ----

struct Attr {
  int32_t column;
  std::string value;
  bool operator==(const Attr&) const = default;
};

inline std::string Text(const FlowString& s) {
  std::string out(s.length, '\0');
  if (s.length && !s.Copy(out.data(), 0, s.length)) return "<unbuffered>";
  return out;
}

inline std::string Std(const lyx::string& s) { return std::string(s.c_str(), s.size()); }

class RecordingState : public TlsState {
 public:
  void OnTlsEvent(uint32_t event, uint8_t direction, const PacketContext& ctx) override {
    (void)direction, (void)ctx;
    events.push_back(event);
    if (event == kEventCertificate) names_at_certificate = Text(certificate.common_name);
  }
  bool RunEventCallbacks(uint32_t kind, uint8_t direction, const PacketContext& ctx) override {
    (void)direction, (void)ctx;
    if (kind == 3) ++application_data_runs;
    return false;
  }
  void DispatchAttribute(int32_t column, const FlowString& value) override {
    if (value.length != 0) attributes.push_back({column, Text(value)});
  }
  bool WantsMetadata(const PacketContext& ctx) const override {
    (void)ctx;
    return metadata;
  }

  bool metadata = true;
  std::vector<uint32_t> events;
  std::vector<Attr> attributes;
  std::string names_at_certificate;
  int application_data_runs = 0;
};

// One direction of a connection: segments are added to its flow buffer and
// parsed the way the connection object parses them (2 keeps the bytes).
class Direction {
 public:
  Direction(Record* record, uint8_t direction) : record_(record), direction_(direction) {}

  uint32_t Feed(const Bytes& segment) {
    kept_.push_back(segment);
    const Bytes& s = kept_.back();
    buffer.Add(reinterpret_cast<const uint8_t*>(s.data()), s.size(), buffer.End(), FlowDelivery{});
    if (record_->Position() == 0) record_->SetPosition(buffer.read_position);
    uint32_t r = kComplete;
    while (record_->Position() < buffer.End()) {
      r = record_->Parse(buffer, direction_, ctx);
      if (r == kKeepData) buffer.Sync();
      if (r != kComplete) break;
    }
    if (kept_.size() > 2) kept_.pop_front();  // older segments were flushed or copied
    return last = r;
  }
  // Every segment of `size` bytes, in order; the last result.
  uint32_t FeedInPieces(const Bytes& bytes, size_t size) {
    uint32_t r = kComplete;
    for (size_t at = 0; at < bytes.size(); at += size) {
      r = Feed(bytes.substr(at, size));
      if (r >= kSwitchToTls) return r;
    }
    return r;
  }

  FlowBuffer buffer;
  PacketContext ctx;
  uint32_t last = kComplete;

 private:
  Record* record_;
  uint8_t direction_;
  std::deque<Bytes> kept_;
};

// Both directions of one connection, with record parsers of kind R.
template <typename R>
struct Connection {
  explicit Connection(Tuple* tuple = nullptr) {
    client.ctx.tuple = tuple;
    server.ctx.tuple = tuple;
  }
  RecordingState state;
  R client_record{&state};
  R server_record{&state};
  Direction client{&client_record, 0};
  Direction server{&server_record, 1};
};

}  // namespace test
}  // namespace tls
}  // namespace zorv
