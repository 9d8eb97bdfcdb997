#include "ocsp_inspector.h"

ZORV_PLUGIN(zorv::OcspInspector, "OCSP", "0", zorv::InitOcspPlugin)
