#include "socialnet_classifier.h"

ZORV_DECLARED_PLUGIN(zorv::SocialNetClassifier, "SOCIALNET", "6")
