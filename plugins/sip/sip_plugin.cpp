#include "sip_inspector.h"

ZORV_PLUGIN(zorv::sip::SipInspector, "SIP", "8", zorv::sip::InitSipPlugin)
