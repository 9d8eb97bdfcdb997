#include "xmpp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::xmpp::XmppInspector, "XMPP", "4")
