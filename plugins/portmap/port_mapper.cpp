#include "port_mapper.h"

#include "port_tables.h"
#include "zorv/broker.h"
#include "zorv/protocol.h"
#include "zorv/types.h"
#include "framework/module_ids.h"

namespace zorv {
namespace {

const PortMapRow* const kTables[] = {kCommonPorts, kTcpOnlyPorts, kUdpOnlyPorts};

}  // namespace

bool InitPortmapPlugin() {
  for (const PortMapRow* table : kTables)
    for (const PortMapRow* row = table; row->port != 0; ++row) RegisterProtocol(row->name);
  return true;
}

bool PortMapper::RegisterInterfaces() {
  InterfaceBroker::RegisterInterface(kModulePortTable, kIfacePortMap, static_cast<IPortMap*>(this));
  return true;
}

void PortMapper::Fill(PortIds& map, const PortMapRow* table) {
  for (const PortMapRow* row = table; row->port != 0; ++row) {
    if (map.find(row->port)) continue;
    map.insert(row->port, GetProtocolId(row->name));
  }
}

void PortMapper::Initialize() {
  Fill(common_map_, kCommonPorts);
  Fill(tcp_map_, kTcpOnlyPorts);
  Fill(udp_map_, kUdpOnlyPorts);
  common_ports_.Mirror(common_map_);
  tcp_ports_.Mirror(tcp_map_);
  udp_ports_.Mirror(udp_map_);
}

void PortMapper::ExitThread() {
  InterfaceBroker::UnregisterInterface(kModulePortTable, kIfacePortMap, static_cast<IPortMap*>(this));
  tcp_map_.clear();
  udp_map_.clear();
  tcp_ports_.Clear();
  udp_ports_.Clear();
}

int32_t PortMapper::Lookup(uint16_t& port, uint8_t& ip_protocol) {
  const PortIds* own = ip_protocol == kTransportTcp ? &tcp_map_ : ip_protocol == kTransportUdp ? &udp_map_ : nullptr;
  if (!own) return 0;
  const PortBits& own_ports = own == &tcp_map_ ? tcp_ports_ : udp_ports_;
  if (!common_ports_.Has(port) && !own_ports.Has(port)) return 0;
  if (auto* hit = common_map_.find(port)) return hit->value.second;
  if (auto* hit = own->find(port)) return hit->value.second;
  return 0;
}

}  // namespace zorv
