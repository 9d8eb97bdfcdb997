#include "salesforce_classifier.h"

ZORV_DECLARED_PLUGIN(zorv::SalesforceClassifier, "SALESFORCE", "0")
