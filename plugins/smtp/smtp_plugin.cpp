#include "smtp_inspector.h"

ZORV_PLUGIN(zorv::SmtpInspector, "SMTP", "0", zorv::InitSmtpPlugin)
