#include "spotify_inspector.h"

ZORV_PLUGIN(zorv::SpotifyInspector, "SPOTIFY", "0", zorv::InitSpotifyPlugin)
