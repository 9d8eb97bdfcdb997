// The call client's signalling inside TLS sessions that do not encrypt:
// the cipher rule installed beside the table, and the search of each
// direction's data for the client's User-Agent.
#include "apple_inspector.h"

#include "framework/tls/register_tls_event.h"
#include "framework/tls/tls_parent.h"
#include "zorv/broker.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"

namespace zorv {

namespace {

constexpr char kViceroyAgent[] = "User-Agent: Viceroy";
constexpr uint64_t kViceroyAgentLength = sizeof kViceroyAgent - 1;
// The TLS parent's per-connection callback at the next packet of a
// direction, readable because the suite does not encrypt.
constexpr uint32_t kNextPacketOfDirection = 2;

tls::IRegisterTlsEvent* PublishedTlsRules() {
  return InterfaceBroker::Get<tls::IRegisterTlsEvent>(kModuleTls, kIfaceTlsRules);
}

}  // namespace

void AppleInspector::OnBind() {
  cipher_store_ = PublishedTlsRules();
  if (!cipher_store_) return;
  cipher_store_->AddCipherRule(kNullCipherSuite, kDeflateCompression,
                               InspectorCallback::Bind<&AppleInspector::InspectNullCipherSession>(this),
                               kPriorityDefault, SyncEventId::None, 0, kExpiryFixed);
}

void AppleInspector::OnUnbind() {
  // Only from the store of the bind, and only while it is still published.
  if (cipher_store_ && cipher_store_ == PublishedTlsRules())
    cipher_store_->RemoveCipherRule(kNullCipherSuite, kDeflateCompression,
                                    InspectorCallback::Bind<&AppleInspector::InspectNullCipherSession>(this));
  cipher_store_ = nullptr;
}

uint32_t AppleInspector::WatchViceroy(ParentDpi* parent, lyx::intrusive_ptr<Conn>& conn, uint8_t direction) {
  auto* events = parent ? static_cast<tls::IParentDpi*>(parent->GetInterface(kIfaceParentDpi)) : nullptr;
  if (!events || !conn) return kNoMatch;
  if (conn->buffers[direction & 1].PacketCount() > kViceroyPacketLimit) return kNoMatch;
  // A registration the parent refuses leaves nothing to wait for.
  const InspectorCallback again = InspectorCallback::Bind<&AppleInspector::InspectViceroy>(this);
  const bool added = events->AddEventCallback(conn, direction & 1, again, kNextPacketOfDirection, false);
  return added ? kMoreData : kNoMatch;
}

uint32_t AppleInspector::InspectViceroy(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const uint8_t direction = conn->GetDirection() & 1;
  const FlowBuffer& b = conn->buffers[direction];
  const uint64_t from = b.read_position < b.Begin() || b.read_position > b.End() ? b.Begin() : b.read_position;
  if (b.Find(from, kViceroyAgent, kViceroyAgentLength, b.End()) < b.End())
    return PushNamed<kFacetime>(parent, packet, tuple, conn);
  return WatchViceroy(parent, conn, direction);
}

uint32_t AppleInspector::InspectNullCipherSession(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                                  lyx::intrusive_ptr<Conn>& conn) {
  const uint32_t result = InspectViceroy(parent, packet, tuple, conn);
  if (result != kMoreData) return result;
  // The other direction too; what it answers changes nothing here.
  WatchViceroy(parent, conn, static_cast<uint8_t>((conn->GetDirection() & 1) ^ 1));
  return result;
}

}  // namespace zorv
