#include "tls_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::tls::TlsInspector, "TLS", "1")
