#include "svn_inspector.h"

ZORV_PLUGIN(zorv::SvnInspector, "SVN", "0", zorv::InitSvnPlugin)
