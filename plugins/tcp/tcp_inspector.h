// The TCP layer: checks each segment's header, finds or creates its
// connection in the thread's table, runs the state machine and feeds the
// payload to the connection's child chain.  Publishes diagnostics
// (kModuleTcp, kIfaceDiag), connection tracking (kModuleTcp,
// kIfaceConnTrack), custom rules (kModuleTcp, kIfaceCustomClassify) and the
// closed-without-payload notification (kModuleTcp, kIfaceTcpEvents).
#pragma once

#include <cstdint>

#include "tcp_dpi.h"
#include "zorv/inspector_chain.h"
#include "zorv/interfaces.h"
#include "framework/conn_cache.h"
#include "framework/declared_plugin.h"
#include "framework/module_ids.h"
#include "framework/tcp_interfaces.h"

namespace zorv {

class IpPortRuleStore;
class IPortMap;

class TcpInspector : public DeclaredPlugin<TcpInspector>,
                     public IConnTrack,
                     public IRegisterTcpEvent,
                     public ICustomClassify,
                     public IDiag,
                     public IConnSweep {
 public:
  static constexpr const char* kProtocols[] = {"TCP"};
  static constexpr uint32_t kModule = kModuleTcp;
  static constexpr const char* kModuleName = "TCP";

  enum Counter : uint32_t {
    kFlowDpi1 = 0,  // 0..15: classified after 1..16 pieces
    kFlowDpiSlow = 16,
    kFlowDpiIncomplete,
    kFlowAlloc,
    kFlowLookup,
    kFlowClean,
    kFlowDirty,
    kFlowRecycle,  // a SYN replaced the connection (after its close, or on a reused port)
    kFlowMiss,
    kFlowDefault,
    kFlowTerminated,
    kRxPackets,
    kRxBytes,
    kRxRetx,
    kRxTrunc,
    kRxError,
    kCounterCount,
  };
  static const char* const kCounterNames[kCounterCount];

  TcpInspector();
  ~TcpInspector() override;

  // The settings, the attributes and the custom rules' validator.
  static bool OnInitPlugin();
  bool RegisterInterfaces();
  // The attributes' handles, the entries in the ip and ipv6
  // demultiplexers, the stores and the setting listeners.
  void OnBind();
  void OnUnbind();

  InspectFn Inspect;

  // Finds nothing for the tuple (else ThrowError(kErrorExists)), then builds a
  // connection whose key is the tuple, exchanged when `reversed`, and puts
  // it into the table when asked.  Null on failure.
  lyx::intrusive_ptr<TcpDpi> CreateConnection(const Tuple& tuple, bool reversed, bool put_in_table);
  // The port table's name for the connection, as its current identifier.
  void LookupPort(const Tuple& tuple, Conn& conn);
  // Ends a connection that is in the table; nothing for one that is not.
  void RemoveFromTable(TcpDpi& conn);

  // IConnTrack
  Conn* Open(Tuple& tuple) override;
  Conn* Find(Tuple& tuple) override;
  void Close(Conn* conn) override;
  // IRegisterTcpEvent
  bool RegisterCallback(InspectorCallback callback) override;
  void UnregisterCallback(InspectorCallback callback) override;
  // ICustomClassify
  int AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) override;
  int RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) override;
  // IDiag
  bool Dump() override;
  // IConnSweep
  void SweepIdle() override { table_.SweepIdle(); }

  // Configuration: the validator of the four numeric keys and the listener.
  static bool ValidateSetting(const char* key, const char* old_value, const char* new_value);
  static void OnSetting(void* object, const char* key, const char* previous, const char* value);
  void ApplySetting(const char* key, const char* value);

  ConnCache<lyx::intrusive_ptr<TcpDpi>>& table() { return table_; }
  IpPortRuleStore* rule_store() const { return rule_store_; }
  int32_t data_attr() const { return data_attr_; }
  uint64_t counter(uint32_t i) const { return i < kCounterCount ? counters_[i] : 0; }
  bool accept_nohandshake() const { return accept_nohandshake_ != 0; }
  bool track_user_conns() const { return track_user_conns_ != 0; }
  InspectorChain& events() { return events_; }

 private:
  TcpDpi* AsTcp(Conn* conn);
  void NotifyClosedWithoutPayload(TcpDpi& c, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  ConnCache<lyx::intrusive_ptr<TcpDpi>> table_;
  IpPortRuleStore* rule_store_ = nullptr;
  IPortMap* port_map_ = nullptr;
  InspectorChain events_;
  int32_t hdr_attr_ = 0;
  int32_t retx_attr_ = 0;
  int32_t data_attr_ = 0;
  uint32_t accept_nohandshake_ = 0;
  uint32_t track_user_conns_ = 0;
  uint64_t counters_[kCounterCount] = {};
};

}  // namespace zorv
