#include "imap_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::ImapInspector, "IMAP", "0")
