#include "notes_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::LotusNotesInspector, "NOTES", "0")
