#include "openvpn_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::openvpn::OpenvpnInspector, "OPENVPN", "3")
