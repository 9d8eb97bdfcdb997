#include "craigslist_classifier.h"

ZORV_DECLARED_PLUGIN(zorv::CraigslistClassifier, "CRAIGSLIST", "0")
