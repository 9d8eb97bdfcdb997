#include "irc_inspector.h"

ZORV_PLUGIN(zorv::IrcInspector, "IRC", "1", zorv::InitIrcPlugin)
