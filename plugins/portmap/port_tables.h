// The three constant port tables: ports that mean the same over TCP and
// UDP, ports of TCP only, ports of UDP only.  Each table ends with a row
// whose port is 0 and whose name is null, so port 0 is never a key.
#pragma once

#include <cstdint>

namespace zorv {

struct PortMapRow {
  uint16_t port;
  const char* name;  // a protocol name
};

extern const PortMapRow kCommonPorts[];
extern const PortMapRow kTcpOnlyPorts[];
extern const PortMapRow kUdpOnlyPorts[];

}  // namespace zorv
