#include "metacafe_classifier.h"

#include "zorv/protocol.h"

namespace zorv {

namespace {

// The site metacafe.com, its static-content domain mcstatic.com, its
// resource server and its web host www.metacafe.com.
const PusherRule kRules[] = {
    {"Host", "*.metacafe.com"},
    {"Host", "*.mcstatic.com"},
    {"Host", "akvideos.metacafe.com"},
    {"Referer", "http://www.metacafe.com/*"},
    {},
};

}  // namespace

bool InitMetaCafePlugin() {
  RegisterProtocol("METACAFE");
  return true;
}

void MetaCafeClassifier::Initialize() { AddPusherRules(kRules); }

void MetaCafeClassifier::ExitThread() { RemovePusherRules(kRules); }

}  // namespace zorv
