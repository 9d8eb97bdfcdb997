#include "spotify_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SpotifyInspector, "SPOTIFY", "0")
