#include "smtplog.h"

Q_LOGGING_CATEGORY(lcMailrunSmtp, "mailrun.smtp", QtInfoMsg)
