#include "xmpp_inspector.h"

ZORV_PLUGIN(zorv::xmpp::XmppInspector, "XMPP", "4", zorv::xmpp::InitXmppPlugin)
