// GRE over IPv4 and IPv6 (protocol 47): names the packet, names the PPP
// control protocols of enhanced GRE (the PPTP data channel), hands the inner
// IPv4 or IPv6 packet of plain GRE back to classification when the
// connection asks for decapsulation, and calls the inspectors that other
// plug-ins attached to an address (IRegisterHost).  No connection table.
#pragma once

#include <cstdint>

#include "framework/gre_interfaces.h"
#include "zorv/inspector.h"
#include "zorv/lyx/hash_map.h"
#include "framework/plugin.h"
#include "zorv/types.h"

namespace zorv {

struct GreHostEntry {
  uint64_t last_seen = 0;  // now(), milliseconds, of the last Register
  InspectorCallback callback;
};

// Sum of the address's four 32-bit words.
struct GreAddrHash {
  uint32_t operator()(const IpAddr& a) const {
    return static_cast<uint32_t>(a.hi) + static_cast<uint32_t>(a.hi >> 32) + static_cast<uint32_t>(a.lo) +
           static_cast<uint32_t>(a.lo >> 32);
  }
};

class GreInspector : public Inspector, public IRegisterHost, public PluginImpl<GreInspector> {
 public:
  static constexpr uint64_t kHostIdleMs = 300000;

  GreInspector() = default;
  ~GreInspector() override;

  bool RegisterInterfaces();
  void Initialize();
  void ExitThread();

  // The demultiplexer callback of protocol 47, with the packet at the GRE
  // header: 0x40 for a header that is not GRE or does not fit, 0x20 when
  // the connection asks for decapsulation, else 0x80.
  uint32_t Inspect(ParentDpi* parent, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) override;

  bool Register(const IpAddr& address, InspectorCallback callback) override;
  bool Unregister(const IpAddr& address, lyx::intrusive_ptr<Inspector> inspector) override;

  uint64_t host_count() const { return hosts_.size(); }

 private:
  using HostMap = lyx::hash_map<IpAddr, GreHostEntry, GreAddrHash>;

  // Names PPP and its control protocol from the payload.
  void InspectPpp(Conn& conn, const uint8_t* payload, uint32_t length);
  // Calls the callback of the address when it has one; its answer, or 0.
  uint32_t DispatchHost(const IpAddr& address, ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                        lyx::intrusive_ptr<Conn>& conn);
  void PurgeHosts();

  HostMap hosts_;
  int32_t gre_id_ = 0;
  int32_t ppp_id_ = 0;
  int32_t pppcomp_id_ = 0;
  int32_t ipcp_id_ = 0;
  int32_t ipv6cp_id_ = 0;
  int32_t ccp_id_ = 0;
  int32_t lcp_id_ = 0;
  int32_t pap_id_ = 0;
  int32_t chap_id_ = 0;
};

bool InitGrePlugin();

}  // namespace zorv
