// The cifs plug-in's thread instance: the port rules of the NetBIOS name
// (137), datagram (UDP 138) and session (TCP 139) services and of direct
// SMB (TCP 445), the checks that name a connection on its first packet
// (NTBIOSNS, NTBIOSDG, NTBIOSSS), and the per-thread maps from a message
// key to the handlers of the subscribed netbios.* and smb.* attributes.
#pragma once

#include <cstdint>

#include "cifs_messages.h"
#include "framework/declared_plugin.h"
#include "zorv/lyx/list.h"
#include "zorv/lyx/map.h"

namespace zorv {
namespace cifs {

template <typename T>
using HandlerMap = lyx::map<uint64_t, lyx::list<Dispatcher<T>>>;

// Calls every handler under the key, in list order.
template <typename T>
void RunHandlers(const HandlerMap<T>& map, uint64_t key, const T& message) {
  typename HandlerMap<T>::node* n = map.find(key);
  if (!n) return;
  for (const Dispatcher<T>& d : n->value.second) d(message);
}

class CifsInspector : public DeclaredPlugin<CifsInspector> {
 public:
  static constexpr uint16_t kNamePort = 137;
  static constexpr uint16_t kDatagramPort = 138;
  static constexpr uint16_t kSessionPort = 139;
  static constexpr uint16_t kDirectPort = 445;

  static constexpr const char* kProtocols[] = {"CIFS", "NTBIOSNS", "NTBIOSSS", "NTBIOSDG", "SPOOLSS"};
  enum : uint32_t { kCifs, kNameService, kSessionService, kDatagramService, kSpoolss };

  CifsInspector() = default;
  ~CifsInspector() override;

  // Declares every attribute name.
  static bool OnInitPlugin();
  // The attribute registrations, after the port rules.
  void OnBind();
  void OnUnbind();

  // Not bound to any rule: the three checks below do the work.
  InspectFn Inspect;
  InspectFn OnNameServicePacket;
  InspectFn OnDatagramPacket;
  InspectFn OnSessionPacket;

  static constexpr PortRule<CifsInspector> kPortRules[] = {
      {kTransportTcp, kDirectPort, PortCall<&CifsInspector::OnSessionPacket>},
      {kTransportUdp, kNamePort, PortCall<&CifsInspector::OnNameServicePacket>},
      {kTransportTcp, kNamePort, PortCall<&CifsInspector::OnNameServicePacket>},
      {kTransportUdp, kDatagramPort, PortCall<&CifsInspector::OnDatagramPacket>},
      {kTransportTcp, kSessionPort, PortCall<&CifsInspector::OnSessionPacket>},
  };

  // CIFS or SPOOLSS made current, unless already on top.
  void MarkCifs(Conn& conn) const { Mark(conn, protocol_id(kCifs)); }
  void MarkSpoolss(Conn& conn) const { Mark(conn, protocol_id(kSpoolss)); }

  const HandlerMap<SmbMsg>& smb_map() const { return smb_map_; }
  const HandlerMap<NetbiosMsg>& session_map() const { return session_map_; }
  const HandlerMap<NetbiosMsg>& name_map() const { return name_map_; }
  const HandlerMap<NetbiosMsg>& datagram_map() const { return datagram_map_; }

  int32_t cifs_id() const { return protocol_id(kCifs); }
  int32_t nbns_id() const { return protocol_id(kNameService); }
  int32_t nbss_id() const { return protocol_id(kSessionService); }
  int32_t nbdg_id() const { return protocol_id(kDatagramService); }
  int32_t spoolss_id() const { return protocol_id(kSpoolss); }

  // Subscription changes of the calling thread: (name, leaving id or 0,
  // arriving id or 0, the row).
  static void NotifySessionAttribute(const char* name, int32_t leaving, int32_t arriving, void* row);
  static void NotifyNameAttribute(const char* name, int32_t leaving, int32_t arriving, void* row);
  static void NotifyDatagramAttribute(const char* name, int32_t leaving, int32_t arriving, void* row);
  static void NotifySmbAttribute(const char* name, int32_t leaving, int32_t arriving, void* context);

 private:
  template <HandlerMap<NetbiosMsg> CifsInspector::*Map>
  static void NotifyNetbios(int32_t leaving, int32_t arriving, void* row);
  void Mark(Conn& conn, int32_t id) const;
  void RegisterAttributes();
  void UnregisterAttributes();

  HandlerMap<SmbMsg> smb_map_;
  HandlerMap<NetbiosMsg> session_map_;
  HandlerMap<NetbiosMsg> name_map_;
  HandlerMap<NetbiosMsg> datagram_map_;
};

}  // namespace cifs
}  // namespace zorv
