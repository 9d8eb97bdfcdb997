#include "dropbox_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::DropboxInspector, "DROPBOX", "0")
