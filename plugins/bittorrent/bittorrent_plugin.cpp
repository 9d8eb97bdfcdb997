#include "bittorrent_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::BittorrentInspector, "BITTORRENT", "3")
