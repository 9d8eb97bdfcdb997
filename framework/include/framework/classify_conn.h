// The per-connection classifier: a connection (Conn) that is also the
// parent (ParentDpi) of the connection's child inspector chain.  The chain
// is built from the IP and port rule store on the connection's first
// payload, initiator's end first, and is fed the in-order payload of both
// directions through the connection's two flow buffers.  The tcp and udp
// connection objects derive from it; tunnels use it for their inner
// streams.
#pragma once

#include <cstdint>

#include "zorv/conn.h"
#include "zorv/inspector_chain.h"
#include "zorv/interfaces.h"
#include "zorv/parent_dpi.h"

namespace zorv {

class IpPortRuleStore;

class ClassifyConn : public IClassify, public ParentDpi, public Conn {
 public:
  // What a delivery callback knows of the packet being added.
  struct DeliveryContext {
    uint64_t offset = 0;  // stream offset of the packet's own payload
    PktInfo* packet = nullptr;
    Tuple* tuple = nullptr;
  };

  // A fresh key, or the key of the parent connection.
  ClassifyConn();
  explicit ClassifyConn(uint64_t key);
  ~ClassifyConn() override;

  // Tunnels: classifies a record whose payload runs from its offset to its
  // end, appended after the data of its direction already delivered.
  uint32_t Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) override;
  // Ends the child chain: every child is told (OnEvent Stop) and dropped.
  virtual void Close();
  // Hands one in-order piece of payload to the chain.
  virtual void Handoff(uint64_t offset, const uint8_t* data, uint64_t length, DeliveryContext& context);
  // Builds the chain from the IP and port rule store (module 258,
  // interface 5, fetched on every call).
  virtual void SetupInspection(Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, InspectorChain& chain);
  // Last-activity time and the thread's active connection.
  virtual void Touch(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  // The common payload path: touch, build the chain on the first payload,
  // buffer and deliver, apply the state-word and policy rules.  Answers the
  // state word.  `length` bytes are taken from the record's offset, never
  // more than the record holds.
  uint16_t ProcessSegment(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, uint64_t offset,
                          uint32_t length);

  // 18: this object; anything else null.
  void* GetInterface(uint32_t id) override;
  uint32_t DispatchCallback(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  bool HasCallback(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, uint32_t& result) override;
  void AddCallback(lyx::intrusive_ptr<Conn>& conn, uint32_t direction, InspectorCallback callback,
                   uint32_t event) override;
  // 0 here; the transports answer their own identifier.
  int32_t GetProtocolId() override { return 0; }

  InspectorChain& chain() { return chain_; }
  const InspectorCallback& pending_callback(uint32_t direction) const { return pending_[direction & 1]; }
  uint32_t pending_event(uint32_t direction) const { return pending_event_[direction & 1]; }

 protected:
  // The chain from a given store (nothing without one).
  void SetupFromStore(IpPortRuleStore* store, Tuple& tuple, InspectorChain& chain);
  // The record a piece is handed on with: the packet's own when the piece
  // is the packet's whole payload; `scratch` holding the piece's bytes
  // alone otherwise (a head of the packet keeps the packet's data and
  // offset, ended at the piece's end).
  static PktInfo& PieceRecord(uint64_t offset, const uint8_t* data, uint64_t length, DeliveryContext& context,
                              PktInfo& scratch);
  // Resets both flow buffers and marks buffering stopped.
  void StopBuffering();

 private:
  static void Deliver(void* object, uint64_t offset, const uint8_t* data, uint64_t length, void* context);

  InspectorChain chain_;
  InspectorCallback pending_[2];
  uint32_t pending_event_[2] = {0, 0};
  FlowReader pending_reader_[2];  // whose view each waiting callback reads through
};

}  // namespace zorv
