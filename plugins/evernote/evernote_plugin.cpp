#include "evernote_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::EvernoteInspector, "EVERNOTE", "7")
