#include "smartfox_inspector.h"

#include "framework/log.h"
#include "framework/packet_view.h"
#include "framework/rule_helpers.h"
#include "zorv/app_stack.h"
#include "zorv/flow_buffer.h"
#include "zorv/parent_dpi.h"
#include "zorv/protocol.h"

namespace zorv {

namespace {

constexpr char kVersionCheck[] = "<msg t='sys'><body action='verChk'";
constexpr uint64_t kVersionCheckLength = sizeof kVersionCheck - 1;
constexpr char kXmlDeclaration[] = "<?xml version=";
constexpr uint64_t kXmlDeclarationLength = sizeof kXmlDeclaration - 1;
constexpr char kPokerZone[] = "z='TexasHoldemUp'";
constexpr uint64_t kPokerZoneLength = sizeof kPokerZone - 1;
constexpr uint64_t kLoginNeeds = SmartfoxInspector::kZoneAt + kPokerZoneLength;

}  // namespace

void SmartfoxInspector::OnBind() {
  poker_id_ = GetProtocolId("ZYNGAPOK");
  if (!PublishedIpPortRules())
    ZORV_LOG_WARNING(ZORV_PLACE("SmartfoxInspector::Initialize"), "%s", "Unable to get IP rulestore");
}

uint32_t SmartfoxInspector::Inspect(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const PacketView v = ReadPacketView(*conn);
  if (v.direction == 0 && v.Equals(0, kVersionCheck, kVersionCheckLength)) {
    conn->app_stack.Push(protocol_id(), true);
    if (parent)
      parent->AddCallback(conn, 0, InspectorCallback::Bind<&SmartfoxInspector::InspectZone>(this), Inspector::Data);
    return kKeep;
  }
  if (v.mine + v.theirs == 1 && v.Equals(0, kXmlDeclaration, kXmlDeclarationLength)) return kMoreData;
  return kNoMatch;
}

uint32_t SmartfoxInspector::InspectZone(ParentDpi* parent, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kDone;
  const PacketView v = ReadPacketView(*conn);
  if (v.size < kLoginNeeds) {
    // The parent's callback serves one delivery: ask for the next one
    // again, with what came so far kept.  A buffer that cannot keep the
    // bytes gives up.
    FlowBuffer& b = conn->DirectionBuffer();
    if (!parent || !b.Sync()) return kDone;
    parent->AddCallback(conn, 0, InspectorCallback::Bind<&SmartfoxInspector::InspectZone>(this),
                        Inspector::DataAfterSync);
    return kKeep;
  }
  if (poker_id_ != 0 && v.Equals(kZoneAt, kPokerZone, kPokerZoneLength)) conn->app_stack.Push(poker_id_, true);
  return kDone;
}

}  // namespace zorv
