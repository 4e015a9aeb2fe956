#include "mailsenderlog.h"

Q_LOGGING_CATEGORY(lcMailrunSmtp, "mailrun.smtp", QtWarningMsg)
