#include "imap_inspector.h"

ZORV_PLUGIN(zorv::ImapInspector, "IMAP", "0", zorv::InitImapPlugin)
