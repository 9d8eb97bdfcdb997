#include "netflix_inspector.h"

ZORV_PLUGIN(zorv::netflix::NetflixInspector, "NETFLIX", "8", zorv::netflix::InitNetflixPlugin)
