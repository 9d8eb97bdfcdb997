#include "pop3_inspector.h"

ZORV_PLUGIN(zorv::Pop3Inspector, "POP3", "0", zorv::InitPop3Plugin)
