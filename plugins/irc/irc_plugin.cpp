#include "irc_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::IrcInspector, "IRC", "1")
