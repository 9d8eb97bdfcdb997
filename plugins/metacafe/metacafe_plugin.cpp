#include "metacafe_classifier.h"

ZORV_PLUGIN(zorv::MetaCafeClassifier, "METACAFE", "0", zorv::InitMetaCafePlugin)
