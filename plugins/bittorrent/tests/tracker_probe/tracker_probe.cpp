// A plug-in for the bittorrent tests only (never installed with the
// others): registers the tracker hosts "*.tracker.example" with the
// bittorrent plug-in's registry under the protocol TRKTEST, as a game's
// plug-in does for its own update trackers.
#include "framework/bittorrent/torrent_tracker.h"
#include "framework/declared_plugin.h"
#include "zorv/broker.h"

namespace zorv {

class TrackerProbe : public DeclaredPlugin<TrackerProbe> {
 public:
  static constexpr const char* kProtocols[] = {"TRKTEST"};
  static constexpr const char* kTrackers = "*.tracker.example";

  // Names nothing itself.
  uint32_t Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) override { return kNoMatch; }

  void OnBind() {
    if (auto* trackers = InterfaceBroker::Get<IRegisterTorrentTracker>(kModuleBittorrent, kIfaceTorrentTracker))
      trackers->Register(lyx::string(kTrackers), protocol_id());
  }
  void OnUnbind() {
    if (auto* trackers = InterfaceBroker::Get<IRegisterTorrentTracker>(kModuleBittorrent, kIfaceTorrentTracker))
      trackers->Unregister(lyx::string(kTrackers));
  }
};

}  // namespace zorv

ZORV_DECLARED_PLUGIN(zorv::TrackerProbe, "TRKPROBE", "0")
