#pragma once

#include <QLoggingCategory>

// Diagnostics of the graph, its export and the formula editors (alembix.charts).
Q_DECLARE_LOGGING_CATEGORY(lcCharts)
