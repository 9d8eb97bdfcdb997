// The per-connection object of a TLS connection: owns the two record
// parsers, turns handshake milestones into rule look-ups, and keeps what
// the connection learns (protocol identifiers, tls.* attributes) aside
// until the handshake has gone as far as "tls.strictness" asks.
#pragma once

#include <cstdint>

#include "record.h"
#include "tls_state.h"
#include "zorv/app_stack.h"
#include "zorv/inspector.h"
#include "zorv/inspector_chain.h"
#include "zorv/lyx/list.h"
#include "zorv/parent_dpi.h"

namespace zorv {
namespace tls {

class TlsInspector;

class TlsDpi : public Inspector, public ParentDpi, public TlsState {
 public:
  enum Flag : uint8_t {
    kCommitted = 0x01,
    kClassified = 0x02,
    kInnerActive = 0x04,
    kPortTried = 0x08,
  };

  explicit TlsDpi(TlsInspector* owner) : owner_(owner) {}
  ~TlsDpi() override;

  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  // Replaces both record parsers: TLS records for kind 1, SSLv2 otherwise;
  // false (error 12) when either cannot be had.
  bool CreateRecords(uint32_t kind);

  // ParentDpi towards the children run from the rules.
  void* GetInterface(uint32_t id) override;
  uint32_t DispatchCallback(PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kDone; }
  bool HasCallback(PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&, uint32_t& result) override {
    result = kDone;
    return false;
  }
  void AddCallback(lyx::intrusive_ptr<Conn>&, uint32_t, InspectorCallback callback, uint32_t) override {
    callback.reset();
  }
  int32_t GetProtocolId() override;

  // TlsState hooks.
  void OnTlsEvent(uint32_t event, uint8_t direction, const PacketContext& ctx) override;
  void DispatchAttribute(int32_t column, const FlowString& value) override;
  bool WantsMetadata(const PacketContext& ctx) const override;
  void OnServerSessionId(const IpAddr& client, const lyx::string& id) override;

  // Moves the private stack onto the connection and dispatches the
  // buffered attributes.
  void Commit(const PacketContext& ctx);
  // Runs the callbacks of a chain with the private stack standing in for
  // the connection's until commit; the last result.
  uint32_t RunChain(InspectorChain& chain, const PacketContext& ctx);

  uint8_t flags() const { return flags_; }
  const AppStack& private_stack() const { return private_stack_; }
  uint64_t buffered_attributes() const;

 private:
  struct Buffered {
    int32_t column;
    lyx::string value;
  };

  uint32_t Finish(const PacketContext& ctx);
  void OfferHost(const FlowString& name, const PacketContext& ctx);
  void OfferRule(const char* key, const char* value, uint64_t length, const PacketContext& ctx);

  TlsInspector* owner_;
  lyx::list<Buffered> buffered_;
  AppStack private_stack_;
  lyx::intrusive_ptr<Record> records_[2];
  uint8_t flags_ = 0;
};

}  // namespace tls
}  // namespace zorv
