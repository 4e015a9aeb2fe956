#include "calc/calclog.h"

Q_LOGGING_CATEGORY(lcCalc, "alembix.calc", QtWarningMsg)
