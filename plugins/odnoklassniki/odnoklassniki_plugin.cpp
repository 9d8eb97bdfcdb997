#include "odnoklassniki_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::OdnoklassnikiInspector, "ODNOKLASSNIKI", "2")
