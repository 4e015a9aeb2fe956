#pragma once

#include <QLoggingCategory>

// Diagnostics of process control and sounds (alembix.control).
Q_DECLARE_LOGGING_CATEGORY(lcControl)
