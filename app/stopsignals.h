// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP, turned into a Qt signal on the window's
// thread: the handler only writes the signal's number to a pipe, and a
// notifier reads it there. One instance at a time; the actions the signals
// had before (the default ones, in the program) come back when it goes.
class StopSignals final : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // A crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL) stops the serial
    // adapter's strong pull-up from the handler, then hands the signal to
    // what handled it before (the default action, or a sanitizer's report).
    static void guardCrashes();

signals:
    void stopRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};
