#include "amazon_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::amazon::AmazonInspector, "AMAZON", "7")
