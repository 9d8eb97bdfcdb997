#include "pop3_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::Pop3Inspector, "POP3", "0")
