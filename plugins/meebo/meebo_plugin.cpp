#include "meebo_inspector.h"

ZORV_PLUGIN(zorv::MeeboInspector, "MEEBO", "0", zorv::InitMeeboPlugin)
