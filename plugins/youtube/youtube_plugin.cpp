#include "youtube_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::youtube::YouTubeInspector, "YOUTUBE", "7")
