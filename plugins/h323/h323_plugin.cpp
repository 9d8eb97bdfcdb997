#include "h323_inspector.h"

ZORV_PLUGIN(zorv::H323Inspector, "H323", "6", zorv::InitH323Plugin)
