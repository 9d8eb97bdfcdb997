// The UDP layer: every address pair is a connection (UdpDpi) in the
// thread's connection table, found from either direction; each datagram is
// appended to its direction's flow buffer and fed to the chain that the IP
// and port rules built on the connection's first payload.
#pragma once

#include <cstdint>

#include "framework/classify_conn.h"
#include "framework/conn_cache.h"
#include "framework/declared_plugin.h"
#include "framework/module_ids.h"
#include "zorv/interfaces.h"

namespace zorv {

class IPortMap;
class UdpInspector;

class UdpDpi : public ClassifyConn {
 public:
  UdpDpi();

  // Appends the datagram's payload (record offset to end) after the data of
  // its direction already delivered.  Answers the state word.
  uint16_t ProcessSegment(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn);

  void Handoff(uint64_t offset, const uint8_t* data, uint64_t length, DeliveryContext& context) override;
  // The datagram's own order: source end first.
  void SetupInspection(Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, InspectorChain& chain) override;
  void Touch(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;
  int32_t GetProtocolId() override;
  uint8_t GetIpProtocol() override { return kTransportUdp; }
  void Expired() override;

  // The element of the UDP table holding this connection, null when none.
  lyx::list_node_base* cache_position = nullptr;
  // On the table's young list until a second packet.
  ConnAgeLink young_link;
};

class UdpInspector : public DeclaredPlugin<UdpInspector>,
                     public IConnTrack,
                     public ICustomClassify,
                     public IDiag,
                     public IConnSweep {
 public:
  static constexpr const char* kProtocols[] = {"UDP"};
  static constexpr uint32_t kModule = kModuleUdp;
  static constexpr const char* kModuleName = "UDP";
  static constexpr uint8_t kIpProtocol = kTransportUdp;
  static constexpr uint32_t kHeaderLength = 8;

  enum Counter {
    kFlowDpiFirst = 0,  // 0..15: classified after 1..16 pieces
    kFlowDpiSlow = 16,
    kFlowDpiIncomplete,
    kFlowAlloc,
    kFlowLookup,
    kFlowDefault,
    kFlowTerminated,
    kRxPackets,
    kRxBytes,
    kRxTrunc,
    kRxError,
    kCounterCount,
  };

  UdpInspector();
  ~UdpInspector() override;

  // The settings' defaults and validators, the udp.hdr attribute and the
  // custom rule validator.
  static bool OnInitPlugin();
  bool RegisterInterfaces();
  void OnBind();
  void OnUnbind();

  InspectFn Inspect;

  // IConnTrack
  Conn* Open(Tuple& tuple) override;
  Conn* Find(Tuple& tuple) override;
  void Close(Conn* conn) override;
  // ICustomClassify
  int AddCustomRule(const char* text, int32_t protocol_id, Inspector*& handle) override;
  int RemoveCustomRule(const char* text, int32_t protocol_id, Inspector* handle) override;
  // IDiag
  bool Dump() override;
  // IConnSweep
  void SweepIdle() override { table_.SweepIdle(); }

  // A new connection for the tuple, in the table when asked; null (with
  // the error code) when the tuple is in the table already or memory runs
  // out.
  lyx::intrusive_ptr<UdpDpi> CreateConnection(Tuple& tuple, bool put_in_table);
  // The port table's name for the lower port, else the higher one.
  void LookupPort(const Tuple& tuple, Conn& conn);

  // Applies one of the three settings (a value that is not a number does
  // nothing).
  void ApplySetting(const char* key, const char* value);

  ConnCache<lyx::intrusive_ptr<UdpDpi>>& table() { return table_; }
  IpPortRuleStore* rule_store() const { return rule_store_; }
  uint64_t counter(Counter c) const { return counters_[c]; }
  bool track_user_conns() const { return track_user_conns_ != 0; }

 private:
  ConnCache<lyx::intrusive_ptr<UdpDpi>> table_;
  IpPortRuleStore* rule_store_ = nullptr;
  IPortMap* port_map_ = nullptr;
  int32_t hdr_handle_ = 0;
  uint32_t track_user_conns_ = 0;
  uint64_t counters_[kCounterCount] = {};
  bool listening_ = false;
};

// The validator of the three udp.* settings: an unsigned 32-bit decimal
// number (later characters ignored); "udp.track_user_conns" below 2.
bool ValidateUdpSetting(const char* key, const char* old_value, const char* new_value);

}  // namespace zorv
