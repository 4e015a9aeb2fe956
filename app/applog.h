#pragma once

#include <QLoggingCategory>

// Diagnostics of start-up, the run cycle and the window (alembix.app).
Q_DECLARE_LOGGING_CATEGORY(lcApp)
