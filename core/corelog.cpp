#include "core/corelog.h"

Q_LOGGING_CATEGORY(lcCore, "alembix.core", QtWarningMsg)
