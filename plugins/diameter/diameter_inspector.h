// The diameter plug-in: Diameter on TCP 3868, recognised from the first
// message of a connection (a whole request).  While somebody subscribes to
// its attributes, a DiameterDpi follows both directions message by message
// and dispatches the header fields and the values of the subscribed AVPs
// as raw bytes; an AVP cut by the end of a segment is kept (Sync) and
// dispatched once whole.
#pragma once

#include <cstdint>

#include "framework/declared_plugin.h"
#include "zorv/inspector.h"
#include "zorv/lyx/map.h"

namespace zorv {

class FlowBuffer;

class DiameterInspector : public DeclaredPlugin<DiameterInspector> {
 public:
  static constexpr uint16_t kPort = 3868;
  static constexpr uint64_t kHeaderSize = 20;
  static constexpr const char* kProtocols[] = {"DIAMETER"};
  static constexpr PortRuleRow kPortRules[] = {{kTransportTcp, kPort}};

  // The attributes of the AVP and header names, created once.
  static bool OnInitPlugin();
  // Subscribes to the AVP and header names (after the port rule).
  void OnBind();
  // Takes the subscriptions out again.
  void OnUnbind();

  // The port rule: kDone (or the walker's kKeepAttributes) for a Diameter
  // request, kNoMatch otherwise.
  InspectFn Inspect;

  // Subscription changes of an AVP name; `context` points at its code.
  static void OnSubscription(const char* name, int32_t old_id, int32_t new_id, void* context);

  bool AttributesWanted(const Conn& conn) const;
  // The attribute of an AVP code, 0 when nobody subscribes.
  int32_t AvpAttribute(uint32_t code) const;
  // Dispatches the five header fields of the message at `pos`.
  void DispatchHeader(FlowBuffer& buffer, uint64_t pos) const;

  uint64_t subscribed_avps() const { return avp_attrs_.size(); }

 private:
  lyx::map<uint32_t, int32_t> avp_attrs_;
  int32_t command_flags_attr_ = 0;
  int32_t command_code_attr_ = 0;
  int32_t application_id_attr_ = 0;
  int32_t hop_by_hop_id_attr_ = 0;
  int32_t end_to_end_id_attr_ = 0;
};

// The per-connection walker, kept alive by the callbacks it registers.
class DiameterDpi : public Inspector {
 public:
  InspectFn Inspect;

  // Bytes of the current message of a direction not yet walked (0: the
  // next data starts a message).  Each direction has its own: a message
  // split across segments does not swallow the other side's messages.
  uint64_t remaining(uint32_t direction) const { return remaining_[direction & 1]; }

 private:
  uint64_t remaining_[2] = {0, 0};
};

// Walks from the buffer's read position up to `limit` (the end of the
// message's buffered part): the header when `first`, then every whole AVP,
// and moves the read position past what was walked.  False for a malformed
// AVP length or missing padding.
bool DispatchDiameterMessage(const DiameterInspector& inspector, FlowBuffer& buffer, bool first, uint64_t limit);

}  // namespace zorv
