#include "ocsp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::OcspInspector, "OCSP", "0")
