#include "control/controllog.h"

Q_LOGGING_CATEGORY(lcControl, "alembix.control", QtWarningMsg)
