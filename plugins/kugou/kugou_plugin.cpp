#include "kugou_inspector.h"

ZORV_PLUGIN(zorv::kugou::KugouInspector, "KUGOU", "0", zorv::kugou::InitKugouPlugin)
