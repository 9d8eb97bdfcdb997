#include "port_mapper.h"

ZORV_PLUGIN(zorv::PortMapper, "PORTMAP", "6", zorv::InitPortmapPlugin)
