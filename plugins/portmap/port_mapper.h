// The port-number fallback: the thread instance that answers IPortMap
// (kModulePortTable, kIfacePortMap) for the tcp and udp plug-ins.  It inspects no traffic; it maps
// a port and an IP protocol to the protocol identifier of the port's name.
#pragma once

#include <cstdint>

#include "zorv/lyx/map.h"
#include "zorv/lyx/refcnt.h"
#include "framework/plugin.h"
#include "framework/port_map.h"
#include "port_bits.h"

namespace zorv {

struct PortMapRow;

class PortMapper : public lyx::refcnt, public dynamically_createable, public IPortMap,
                   public PluginImpl<PortMapper> {
 public:
  using PortIds = lyx::map<uint16_t, int32_t>;

  // Publishes its IPortMap as (kModulePortTable, kIfacePortMap); the maps
  // are empty until bind.
  bool RegisterInterfaces();
  // Fills the three maps from the tables, the first row of a port winning.
  void Initialize();
  // Withdraws its IPortMap and empties the transport maps; the common
  // map goes with the object.
  void ExitThread();

  // kTransportTcp: the common map, then the TCP map; kTransportUdp: the
  // common map, then the UDP map; 0 for an absent port and for any other
  // protocol.  A port found in the common map with identifier 0 does not
  // fall through.
  int32_t Lookup(uint16_t& port, uint8_t& ip_protocol) override;

  const PortIds& common_map() const { return common_map_; }
  const PortIds& tcp_map() const { return tcp_map_; }
  const PortIds& udp_map() const { return udp_map_; }

 private:
  // Inserts every row of a table whose port is not a key yet; a node that
  // cannot be allocated leaves its port out.
  static void Fill(PortIds& map, const PortMapRow* table);

  PortIds common_map_;
  PortIds tcp_map_;
  PortIds udp_map_;
  // The keys of each map, kept with it.
  PortBits common_ports_;
  PortBits tcp_ports_;
  PortBits udp_ports_;
};

// Registers the name of every row of the three tables.
bool InitPortmapPlugin();

}  // namespace zorv
