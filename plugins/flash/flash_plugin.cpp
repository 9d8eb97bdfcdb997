#include "flash_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::FlashInspector, "FLASH", "0")
