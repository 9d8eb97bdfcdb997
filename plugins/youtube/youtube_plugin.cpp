#include "youtube_inspector.h"

ZORV_PLUGIN(zorv::youtube::YouTubeInspector, "YOUTUBE", "7", zorv::youtube::InitYouTubePlugin)
