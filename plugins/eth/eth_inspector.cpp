#include "eth_inspector.h"

#include "zorv/attribute.h"
#include "zorv/broker.h"
#include "zorv/classification.h"
#include "framework/ip_layer_helpers.h"
#include "zorv/runtime.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

constexpr const char* kHdrAttribute = "eth.hdr";

// The attribute manager's report of a new handle for "eth.hdr".
void OnHdrHandle(const char*, int32_t, int32_t new_id, void* context) { *static_cast<int32_t*>(context) = new_id; }

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

}  // namespace

bool EthInspector::OnInitPlugin() { return AttributeMgr::Create(kHdrAttribute); }

EthInspector::~EthInspector() {
  default_conn.reset();
  demux.Clear();
}

bool EthInspector::OnInitThread() {
  Classification* c = Classification::Instance();
  if (!c || !c->conn()) {
    ThrowError(kErrorNoMemory);
    return false;
  }
  default_conn = c->conn();
  return true;
}

bool EthInspector::RegisterInterfaces() { return InterfaceBroker::RegisterInterface(kModuleEth, kIfaceDemux, &demux); }

void EthInspector::OnBind() {
  Classification::Register(Classification::kEthernet, this, this);
  AttributeMgr::Register(kHdrAttribute, &OnHdrHandle, &hdr_attr);
}

void EthInspector::OnUnbind() {
  Classification::Unregister(Classification::kEthernet, this, this);
  InterfaceBroker::UnregisterInterface(kModuleEth, kIfaceDemux, &demux);
  AttributeMgr::Unregister(kHdrAttribute);
  hdr_attr = 0;
  default_conn.reset();
}

uint32_t EthInspector::Classify(PktInfo& packet, lyx::intrusive_ptr<Conn>& conn) {
  if (conn.get() != default_conn.get()) conn = default_conn;
  if (!conn) return kDone;
  return Inspect(nullptr, packet, conn->tuple, conn);
}

uint32_t EthInspector::Inspect(ParentDpi*, PktInfo& packet, Tuple& tuple, lyx::intrusive_ptr<Conn>& conn) {
  // Offsets are from the first byte of the frame; `layer` walks the type
  // fields (at 12, then 16, 20, ... behind each 802.1Q tag).
  const uint32_t start = packet.offset;
  const uint32_t size = packet.Remaining();
  if (!packet.data || size < kHeaderSize) {
    ThrowError(kErrorInvalid);
    return kMalformed;
  }
  const uint8_t* frame = packet.data + start;
  uint32_t layer = 12;
  uint16_t type = ReadU16(frame + layer);
  while (type == kVlanTag) {
    if (layer + 6 > size) {  // no room for the next type field
      ThrowError(kErrorInvalid);
      return kMalformed;
    }
    layer += 4;
    type = ReadU16(frame + layer);
  }
  packet.offset = start + layer + 2;

  if (conn.get() != default_conn.get()) conn = default_conn;
  if (!conn) return kDone;
  ResetConn(conn.get());
  Conn::l_active_conn = conn.get();

  // Destination, source and the first type field, never the tags.
  AttributeMgr::Dispatch(hdr_attr, frame, kHeaderSize, 0, 0);

  uint32_t result;
  if (const InspectorCallback* found = demux.Find(type)) {
    // A copy: the entry may go while the layer above runs, its inspector not.
    InspectorCallback above = *found;
    result = above(nullptr, packet, tuple, conn);
    // The layer above may have moved the packet to a connection of its own.
    PushBottomUnlessFirst(conn.get(), protocol_id());
  } else {
    conn->app_stack.Push(protocol_id(), true);
    result = kDone;
  }

  if (hdr_attr > 0) {
    if (conn) conn->state = static_cast<uint16_t>(conn->GetState() | kKeepAttributes);
    result |= kKeepAttributes;
  }
  return result;
}

}  // namespace zorv
