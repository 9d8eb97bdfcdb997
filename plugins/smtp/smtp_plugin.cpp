#include "smtp_inspector.h"

ZORV_DECLARED_PLUGIN(zorv::SmtpInspector, "SMTP", "0")
