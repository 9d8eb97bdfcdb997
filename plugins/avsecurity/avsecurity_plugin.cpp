#include "avsecurity_classifier.h"

ZORV_DECLARED_PLUGIN(zorv::AvsecurityClassifier, "AVSECURITY", "0")
