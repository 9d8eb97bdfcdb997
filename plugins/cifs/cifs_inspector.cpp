#include "cifs_inspector.h"

#include "cifs_dpi.h"
#include "netbios_tables.h"
#include "smb_tables.h"
#include "zorv/app_stack.h"
#include "zorv/attribute.h"
#include "zorv/conn.h"
#include "zorv/flow_buffer.h"
#include "zorv/runtime.h"

namespace zorv {
namespace cifs {

namespace {

template <typename T>
void ApplyNotification(HandlerMap<T>& map, uint64_t key, typename Dispatcher<T>::Handler handler, int32_t leaving,
                       int32_t arriving) {
  using Node = typename HandlerMap<T>::node;
  if (leaving != 0 && arriving == 0) {
    Node* n = map.find(key);
    if (!n) return;
    auto& entries = n->value.second;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->attribute == leaving) {
        entries.erase(it);
        break;
      }
    }
    if (entries.empty()) map.erase(n);
  } else if (leaving == 0 && arriving != 0) {
    Node* n = map.find(key);
    if (!n) n = map.insert(key, lyx::list<Dispatcher<T>>());
    if (n) n->value.second.push_back(Dispatcher<T>(handler, arriving));
  }
}

template <typename T>
void EmptyMap(HandlerMap<T>& map) {
  map.clear();  // destroys every list and its entries
}

}  // namespace

bool CifsInspector::OnInitPlugin() {
  for (const NetbiosRow& row : kSessionRows)
    if (!AttributeMgr::Create(row.name)) return false;
  for (const NetbiosRow& row : kNameRows)
    if (!AttributeMgr::Create(row.name)) return false;
  for (const NetbiosRow& row : kDatagramRows)
    if (!AttributeMgr::Create(row.name)) return false;
  return ForEachSmbAttribute([](uint32_t, uint32_t, const lyx::string& name) {
    return !name.empty() && AttributeMgr::Create(name.c_str());
  });
}

CifsInspector::~CifsInspector() {
  EmptyMap(datagram_map_);
  EmptyMap(name_map_);
  EmptyMap(session_map_);
  EmptyMap(smb_map_);
}

void CifsInspector::OnBind() { RegisterAttributes(); }

void CifsInspector::OnUnbind() { UnregisterAttributes(); }

uint32_t CifsInspector::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

void CifsInspector::RegisterAttributes() {
  for (const NetbiosRow& row : kSessionRows)
    AttributeMgr::Register(row.name, &NotifySessionAttribute, const_cast<NetbiosRow*>(&row));
  for (const NetbiosRow& row : kNameRows)
    AttributeMgr::Register(row.name, &NotifyNameAttribute, const_cast<NetbiosRow*>(&row));
  for (const NetbiosRow& row : kDatagramRows)
    AttributeMgr::Register(row.name, &NotifyDatagramAttribute, const_cast<NetbiosRow*>(&row));
  ForEachSmbAttribute([](uint32_t row, uint32_t code, const lyx::string& name) {
    AttributeMgr::Register(name.c_str(), &NotifySmbAttribute, SmbContext(row, code));
    return true;
  });
}

void CifsInspector::UnregisterAttributes() {
  for (const NetbiosRow& row : kSessionRows) AttributeMgr::Unregister(row.name);
  for (const NetbiosRow& row : kNameRows) AttributeMgr::Unregister(row.name);
  for (const NetbiosRow& row : kDatagramRows) AttributeMgr::Unregister(row.name);
  ForEachSmbAttribute([](uint32_t, uint32_t, const lyx::string& name) {
    AttributeMgr::Unregister(name.c_str());
    return true;
  });
  // Unregistering tells nobody: the entries of this thread go with it.
  EmptyMap(datagram_map_);
  EmptyMap(name_map_);
  EmptyMap(session_map_);
  EmptyMap(smb_map_);
}

template <HandlerMap<NetbiosMsg> CifsInspector::*Map>
void CifsInspector::NotifyNetbios(int32_t leaving, int32_t arriving, void* row) {
  CifsInspector* self = ThreadInstance<CifsInspector>();
  const NetbiosRow* r = static_cast<const NetbiosRow*>(row);
  if (self && r) ApplyNotification(self->*Map, r->key, r->handler, leaving, arriving);
}

void CifsInspector::NotifySessionAttribute(const char*, int32_t leaving, int32_t arriving, void* row) {
  NotifyNetbios<&CifsInspector::session_map_>(leaving, arriving, row);
}

void CifsInspector::NotifyNameAttribute(const char*, int32_t leaving, int32_t arriving, void* row) {
  NotifyNetbios<&CifsInspector::name_map_>(leaving, arriving, row);
}

void CifsInspector::NotifyDatagramAttribute(const char*, int32_t leaving, int32_t arriving, void* row) {
  NotifyNetbios<&CifsInspector::datagram_map_>(leaving, arriving, row);
}

void CifsInspector::NotifySmbAttribute(const char*, int32_t leaving, int32_t arriving, void* context) {
  CifsInspector* self = ThreadInstance<CifsInspector>();
  const uint32_t row = ContextRow(context);
  if (!self || row >= kSmbFieldCount) return;
  const SmbFieldRow& r = kSmbFields[row];
  ApplyNotification(self->smb_map_, SmbKey(r, ContextCode(context)), r.handler, leaving, arriving);
}

void CifsInspector::Mark(Conn& conn, int32_t id) const {
  if (id != 0) conn.app_stack.PushUnlessTop(id);
}

uint32_t CifsInspector::OnNameServicePacket(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                            lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  uint64_t p = b.LastDeliveredOffset();
  if (tuple.proto == kTransportTcp) p += 2;  // the length prefix of the TCP form
  bool match = false;
  if (p + 12 <= b.End()) {
    const uint16_t flags = b.GetUInt16(p + 2);
    const uint16_t questions = b.GetUInt16(p + 4);
    const uint16_t answers = b.GetUInt16(p + 6);
    const uint32_t opcode = (flags >> 11) & 0xF;
    const bool known_opcode = ((0x81E1u >> opcode) & 1) != 0;  // 0, 5, 6, 7, 8, 15
    const bool response = (flags & 0x8000) != 0;
    match = known_opcode && (flags & 0x0060) == 0 &&
            (response ? questions == 0 : (questions != 0 && answers == 0));
  }
  if (!match) {
    conn->app_stack.ResetCurrent(protocol_id(kNameService));
    return kNoMatch;
  }
  Mark(*conn, protocol_id(kNameService));
  if (tuple.proto != kTransportUdp || name_map_.empty()) return kDone;
  lyx::intrusive_ptr<CifsDpi> dpi(new (kLocalPool) CifsDpi(this, false));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return kDone;
  }
  return dpi->InspectNameService(parent, packet, tuple, conn);
}

uint32_t CifsInspector::OnDatagramPacket(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                         lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.LastDeliveredOffset();
  bool match = false;
  if (b.End() - p >= 14) {
    const uint8_t type = b.At(p);
    const uint32_t source = tuple.src.IsV4() ? static_cast<uint32_t>(tuple.src.lo) : 0;
    const uint16_t source_port = b.GetUInt16(p + 8);
    match = type >= 0x10 && type <= 0x16 && (b.At(p + 1) & 0xF0) == 0 && b.GetUInt32(p + 4) == source &&
            (source_port == tuple.sport || source_port == 0);
  }
  if (!match) {
    conn->app_stack.ResetCurrent(protocol_id(kDatagramService));
    return kNoMatch;
  }
  Mark(*conn, protocol_id(kDatagramService));
  lyx::intrusive_ptr<CifsDpi> dpi(new (kLocalPool) CifsDpi(this, false));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return kDone;
  }
  return dpi->InspectDatagram(parent, packet, tuple, conn);
}

uint32_t CifsInspector::OnSessionPacket(ParentDpi* parent, PktInfo& packet, Tuple& tuple,
                                        lyx::intrusive_ptr<Conn>& conn) {
  if (!conn) return kNoMatch;
  const FlowBuffer& b = conn->DirectionBuffer();
  const uint64_t p = b.LastDeliveredOffset();
  const uint64_t buffered = b.End() - p;
  // A session request whose length is exactly what follows its header, or
  // a session message that starts with an SMB1 or SMB2 header.
  const bool request = buffered >= 4 && b.At(p) == 0x81 && (b.At(p + 1) & 0xFE) == 0 &&
                       b.GetUInt16(p + 2) == buffered - 4;
  const uint8_t magic = b.At(p + 4);
  const bool smb = buffered >= 8 && b.At(p) == 0x00 && (magic == 0xFF || magic == 0xFE) &&
                   b.Compare(p + 5, "SMB", 3) == 0;
  if (!request && !smb) {
    conn->app_stack.ResetCurrent(protocol_id(kSessionService));
    conn->app_stack.ResetCurrent(protocol_id(kCifs));
    return kNoMatch;
  }
  Mark(*conn, protocol_id(kSessionService));
  const bool direct = (tuple.sport == kDirectPort || tuple.dport == kDirectPort) && tuple.sport != kSessionPort &&
                      tuple.dport != kSessionPort;
  lyx::intrusive_ptr<CifsDpi> dpi(new (kLocalPool) CifsDpi(this, direct));
  if (!dpi) {
    ThrowError(kErrorNoMemory);
    return kDone;
  }
  return dpi->InspectSession(parent, packet, tuple, conn);
}

}  // namespace cifs
}  // namespace zorv
