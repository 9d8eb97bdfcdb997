#include "kugou_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::kugou::KugouInspector, "KUGOU", "0")
