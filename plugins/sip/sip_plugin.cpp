#include "sip_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::sip::SipInspector, "SIP", "0")
