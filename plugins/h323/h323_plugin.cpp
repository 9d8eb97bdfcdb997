#include "h323_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::H323Inspector, "H323", "6")
