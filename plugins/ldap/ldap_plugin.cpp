#include "ldap_inspector.h"

ZORV_PLUGIN(zorv::LdapInspector, "LDAP", "0", zorv::InitLdapPlugin)
