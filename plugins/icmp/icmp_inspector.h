// ICMP and ICMPv6: names the packet, publishes its type and code, runs the
// callbacks of the "TypeAndCode" rules that match it, and names ICMP echo
// exchanges with servers that other plug-ins learnt (IRegisterIcmpEvent2).
// Works in the IPv4 (kIpProtoIcmp) and IPv6 (kIpProtoIcmpv6)
// demultiplexers; no connection table.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "framework/icmp_interfaces.h"
#include "icmp_ids.h"
#include "zorv/key_value_rule_store.h"
#include "zorv/lyx/hash_map.h"
#include "zorv/parent_dpi.h"
#include "zorv/types.h"

namespace zorv {
namespace icmp {

struct IcmpServerEntry {
  uint64_t last_seen = 0;  // now(), milliseconds
  int32_t protocol_id = 0;
  uint16_t identifier = 0;
  uint16_t sequence = 0;
};

// Sum of the address's four 32-bit words.
struct IpAddrWordSum {
  uint32_t operator()(const IpAddr& a) const {
    return static_cast<uint32_t>(a.hi) + static_cast<uint32_t>(a.hi >> 32) + static_cast<uint32_t>(a.lo) +
           static_cast<uint32_t>(a.lo >> 32);
  }
};

class IcmpInspector : public DeclaredPlugin<IcmpInspector>, public ParentDpi, public IRegisterIcmpEvent2 {
 public:
  static constexpr const char* kRuleKey = "TypeAndCode";
  static constexpr uint64_t kServerIdleMs = 30000;
  static constexpr uint64_t kMaxServers = 32768;

  static constexpr const char* kProtocols[] = {"ICMP", "ICMPV6"};
  enum : uint32_t { kIcmp, kIcmpv6 };
  static constexpr uint32_t kModule = IRegisterIcmpEvent::kModule;
  static constexpr const char* kModuleName = "ICMP";
  // The rule store's event, whose handler is the store.
  static constexpr SyncEventId kClaimedEvents[] = {kIcmpRulesEvent};

  IcmpInspector() = default;
  ~IcmpInspector() override;

  // The four attributes and the rule event's serialisation.
  static bool OnInitPlugin();
  // The thread's rule store and the handler of its event.
  bool OnInitThread();
  bool RegisterInterfaces();
  // The two demultiplexer entries and the attribute identifiers.
  void OnBind();
  // Takes out everything the others installed.
  void OnUnbind();

  // The object's own slot: the work is in the two demultiplexer callbacks.
  InspectFn Inspect;
  InspectFn InspectIcmp4;
  InspectFn InspectIcmp6;

  // As the parent of the rule callbacks it keeps no pending callbacks (the
  // IAdapt defaults) and names ICMP, also for ICMPv6 packets.
  int32_t GetProtocolId() override { return protocol_id(kIcmp); }

  // IRegisterIcmpEvent2.
  bool AddAnyRule(InspectorCallback callback, Priority priority, SyncEventId event, uint32_t expiry,
                  ExpiryType type) override;
  bool AddRule(uint8_t type, uint8_t code, InspectorCallback callback, Priority priority, SyncEventId event,
               uint32_t expiry, ExpiryType expiry_type) override;
  void RemoveAnyRule(InspectorCallback callback) override;
  void RemoveRule(uint8_t type, uint8_t code, InspectorCallback callback) override;
  bool RegisterServer(const IpAddr& address, const int32_t& protocol_id) override;
  bool UnregisterServer(const IpAddr& address) override;

  // The protocol of a registered server whose recorded echo this one
  // answers, else 0 (recording the echo where the entry asks for it).
  int32_t MatchServer(const IpAddr& address, uint16_t identifier, uint16_t sequence);

  // The rule value of a type and code: four lower-case hex digits and a NUL.
  static void TypeAndCode(uint8_t type, uint8_t code, char out[5]);

  int32_t icmp_id() const { return protocol_id(kIcmp); }
  int32_t icmpv6_id() const { return protocol_id(kIcmpv6); }
  KeyValueRuleStore* store() const { return store_.get(); }
  uint64_t server_count() const { return servers_.size(); }

 private:
  using ServerMap = lyx::hash_map<IpAddr, IcmpServerEntry, IpAddrWordSum>;

  uint32_t InspectCommon(PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn, int32_t type_attr,
                         int32_t code_attr, int32_t protocol_id, bool echo_test);
  void PurgeServers();

  int32_t type_attr_ = 0;
  int32_t code_attr_ = 0;
  int32_t v6_type_attr_ = 0;
  int32_t v6_code_attr_ = 0;
  ServerMap servers_;
  lyx::intrusive_ptr<KeyValueRuleStore> store_;
};

}  // namespace icmp
}  // namespace zorv
