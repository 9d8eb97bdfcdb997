// The radius plug-in: RADIUS over UDP on any port, recognised by pairing a
// request with its answer on the same connection.  An Access-Request
// answered by Accept, Reject or Challenge reads RADIUS; an
// Accounting-Request answered by an Accounting-Response (or a Challenge)
// reads RADIUSAC.  While somebody subscribes, every later message of a
// recognised connection is walked and its header fields and attributes
// are dispatched as raw bytes under the names of radius_dictionary.h.
// Values that carry secrets (user-password, the tunnel and vendor keys)
// go to their subscribers only; nothing of a message is ever logged.
#pragma once

#include <cstdint>

#include "framework/lru_table.h"
#include "framework/declared_plugin.h"
#include "radius_dictionary.h"
#include "zorv/lyx/map.h"

namespace zorv {
class FlowBuffer;
}

namespace zorv::radius {

// A request that waits for its answer.
struct PendingRequest {
  uint64_t key = 0;
  uint8_t code = 0;
  uint8_t identifier = 0;
};

class RadiusInspector : public DeclaredPlugin<RadiusInspector> {
 public:
  static constexpr const char* kProtocols[] = {"RADIUS", "RADIUSAC"};
  enum : uint32_t { kRadius, kRadiusAccounting };
  // The four registered ports, then any UDP port.
  static constexpr PortRuleRow kPortRules[] = {
      {kTransportUdp, 1645}, {kTransportUdp, 1646}, {kTransportUdp, 1812}, {kTransportUdp, 1813}, {kTransportUdp, 0},
  };
  static constexpr uint64_t kHeaderSize = 20;
  // Connections waiting for an answer on one thread; a request beyond
  // this is not remembered (its answer then finds nothing and gives up).
  static constexpr uint64_t kMaxPending = 16384;

  ~RadiusInspector() override;

  // Creates the 768 type names and the header names.
  static bool OnInitPlugin();
  // Subscribes to the header and 768 type names (after the five UDP rules).
  void OnBind();
  // Unregisters every name and forgets the waiting requests.
  void OnUnbind();

  // The port rules: kMoreData while a request waits, kDone or
  // kKeepAttributes when the answer pairs, kNoMatch otherwise.
  InspectFn Inspect;
  // The later messages of a recognised connection (attributes wanted).
  InspectFn InspectMore;
  // Any connection event forgets the connection's request.
  void OnEvent(lyx::intrusive_ptr<Conn>& conn, int event) override;

  // Subscription changes of the 768 type names; `context` is the instance.
  static void OnSubscription(const char* name, int32_t old_id, int32_t new_id, void* context);

  bool AttributesWanted(const Conn& conn) const;
  // Dispatches the header fields and walks the attributes of the message
  // in [start, end).
  void DispatchAttributes(FlowBuffer& buffer, uint64_t start, uint64_t end) const;

  int32_t radius_id() const { return protocol_id(kRadius); }
  int32_t radiusac_id() const { return protocol_id(kRadiusAccounting); }
  uint64_t pending_count() const { return pending_.size(); }
  uint64_t pending_evictions() const { return pending_.evictions(); }
  uint32_t attribute_id(RadiusFamily family, uint8_t type) const { return type_attrs_[family][type]; }
  bool any_type_wanted() const { return any_type_wanted_; }

 private:
  uint32_t GiveUp(Conn& conn);
  // Registers InspectMore for the current and then the opposite direction.
  void FollowBothDirections(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn);
  void Forget(uint64_t key);

  // Requests waiting for their answer; beyond kMaxPending the one that
  // waited longest gives way (counted).
  LruTable<uint64_t, PendingRequest> pending_{"radius waiting requests", kMaxPending};
  int32_t code_attr_ = 0;
  int32_t identifier_attr_ = 0;
  int32_t authenticator_attr_ = 0;
  uint32_t type_attrs_[kFamilyCount][kTypesPerFamily] = {};
  int32_t wanted_types_ = 0;  // non-zero entries of type_attrs_
  bool any_type_wanted_ = false;
};

}  // namespace zorv::radius
