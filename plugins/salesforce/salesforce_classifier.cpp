#include "salesforce_classifier.h"

namespace zorv {

namespace {

// The service (login, instances, APIs) and the sites and communities its
// customers build on the platform.
const PusherRule kRules[] = {
    {"Host", "*.salesforce.com"},
    {"Host", "*.force.com"},
    {},
};

}  // namespace

void SalesforceClassifier::OnBind() { AddPusherRules(kRules, PusherStores::kHttpAndTls); }

void SalesforceClassifier::OnUnbind() { RemovePusherRules(kRules); }

}  // namespace zorv
