// A plug-in for the facebook tests only (never installed with the others):
// at bind it registers the canvas application "farmville" with the
// facebook plug-in's application registry under its own protocol
// APPPROBE, as a game plug-in does for its games.
#include "framework/declared_plugin.h"
#include "framework/facebook/register_facebook_app.h"

namespace zorv {

class FacebookAppProbe : public DeclaredPlugin<FacebookAppProbe> {
 public:
  static constexpr const char* kProtocols[] = {"APPPROBE"};
  static constexpr const char* kApplication = "farmville";

  void OnBind() {
    if (IRegisterFacebookApp* apps = FacebookApps()) apps->Register(lyx::string(kApplication), protocol_id());
  }
  void OnUnbind() {
    if (IRegisterFacebookApp* apps = FacebookApps()) apps->Unregister(lyx::string(kApplication));
  }

  InspectFn Inspect;
};

uint32_t FacebookAppProbe::Inspect(ParentDpi*, PktInfo&, Tuple&, lyx::intrusive_ptr<Conn>&) { return kNoMatch; }

}  // namespace zorv

ZORV_DECLARED_PLUGIN(zorv::FacebookAppProbe, "FBAPPPROBE", "0")
