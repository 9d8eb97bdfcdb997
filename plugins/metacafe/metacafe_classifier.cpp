#include "metacafe_classifier.h"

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

void MetaCafeClassifier::OnBind() { AddPusherRules(kRules); }

void MetaCafeClassifier::OnUnbind() { RemovePusherRules(kRules); }

}  // namespace zorv
