#include "metacafe_classifier.h"

ZORV_DECLARED_PLUGIN(zorv::MetaCafeClassifier, "METACAFE", "0")
