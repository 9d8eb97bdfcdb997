#include "tls_inspector.h"

ZORV_PLUGIN(zorv::tls::TlsInspector, "TLS", "1", zorv::tls::InitTlsPlugin)
