#include "flash_inspector.h"

ZORV_PLUGIN(zorv::FlashInspector, "FLASH", "0", zorv::InitFlashPlugin)
