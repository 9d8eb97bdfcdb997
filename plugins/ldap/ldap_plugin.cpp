#include "ldap_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::LdapInspector, "LDAP", "0")
