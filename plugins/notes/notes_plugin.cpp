#include "notes_inspector.h"

ZORV_PLUGIN(zorv::LotusNotesInspector, "NOTES", "0", zorv::InitNotesPlugin)
