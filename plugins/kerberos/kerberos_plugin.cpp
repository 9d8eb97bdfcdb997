#include "kerberos_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::KerberosInspector, "KERBEROS", "8")
