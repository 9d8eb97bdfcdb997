// GRE over IPv4 and IPv6 (kIpProtoGre): names the packet, names the PPP
// control protocols of enhanced GRE (the PPTP data channel), hands the inner
// IPv4 or IPv6 packet of plain GRE back to classification when the
// connection asks for decapsulation, and calls the inspectors that other
// plug-ins attached to an address (IRegisterHost).  No connection table.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/gre_interfaces.h"
#include "zorv/inspector.h"
#include "zorv/lyx/hash_map.h"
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

class GreInspector : public DeclaredPlugin<GreInspector>, public IRegisterHost {
 public:
  static constexpr uint64_t kHostIdleMs = 300000;
  // The addresses other plug-ins register come from traffic (servers named
  // in DNS answers): past this many the least recently used goes.
  static constexpr uint64_t kMaxHosts = 32768;
  static constexpr const char* kProtocols[] = {"GRE", "PPP", "PPPCOMP", "IPCP", "IPV6CP", "CCP", "LCP", "PAP", "CHAP"};
  enum : uint32_t { kGre, kPpp, kPppComp, kIpcp, kIpv6cp, kCcp, kLcp, kPap, kChap };
  static constexpr uint32_t kModule = IRegisterHost::kModule;
  static constexpr const char* kModuleName = "GRE";

  GreInspector() = default;
  ~GreInspector() override;

  bool RegisterInterfaces();
  // The inspector goes into the IPv4 and IPv6 demultiplexers under
  // kIpProtoGre, and out again.
  void OnBind();
  void OnUnbind();

  // The demultiplexer callback of kIpProtoGre, with the packet at the GRE
  // header: kNoMatch for a header that is not GRE or does not fit,
  // kReinjected when the connection asks for decapsulation, else kDone.
  InspectFn Inspect;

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
  // Evicts the least recently used hosts until a new one fits the bound.
  void MakeRoomForHost();

  HostMap hosts_;
};

}  // namespace zorv
