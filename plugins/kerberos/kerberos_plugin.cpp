#include "kerberos_inspector.h"

ZORV_PLUGIN(zorv::KerberosInspector, "KERBEROS", "8", zorv::InitKerberosPlugin)
