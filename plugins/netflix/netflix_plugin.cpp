#include "netflix_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::netflix::NetflixInspector, "NETFLIX", "8")
