#include "svn_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SvnInspector, "SVN", "0")
