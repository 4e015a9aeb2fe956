#include "charts/chartslog.h"

Q_LOGGING_CATEGORY(lcCharts, "alembix.charts", QtWarningMsg)
