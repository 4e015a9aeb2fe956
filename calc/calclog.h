#pragma once

#include <QLoggingCategory>

// Diagnostics of the calculators (alembix.calc).
Q_DECLARE_LOGGING_CATEGORY(lcCalc)
