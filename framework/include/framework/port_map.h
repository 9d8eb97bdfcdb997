// The table of well-known ports that the transports ask for a name when
// they create a connection (published by the portmap plug-in as
// (kModulePortTable, kIfacePortMap)).  A non-zero answer becomes the connection's current protocol
// identifier; nothing is pushed.
#pragma once

#include <cstdint>

namespace zorv {

class IPortMap {
 public:
  // The protocol identifier of a port (host order) for IP protocol 6 or
  // 17: the table common to both transports first, then the one of the
  // protocol; 0 when neither holds the port or for any other protocol.
  virtual int32_t Lookup(uint16_t& port, uint8_t& ip_protocol) = 0;

 protected:
  ~IPortMap() = default;
};

}  // namespace zorv
