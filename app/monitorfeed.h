#pragma once

#include "monitor/monitorsnapshot.h"

#include <QByteArray>
#include <QString>

#include <functional>

class Form1;
class PromptWatch;

// The monitor's view of the running program: the boxes of the window as the
// operator sees them, the process state, the open question and the run log's
// tail. Built only when asked, never by the tick.
class MonitorFeed final : public MonitorSource
{
public:
    // failureText: the adapter's failure or the lost thermometer's alarm.
    MonitorFeed(Form1 &form, const PromptWatch *questions, std::function<QString()> failureText);

    MonitorSnapshot snapshot() const override;
    QByteArray graphPng() const override;

    static constexpr int LogLines = 20;
    // The last `lines` lines of a windows-1251 log file, oldest first.
    static QStringList logTail(const QString &path, int lines);

private:
    QString text(const char *name) const;
    bool checked(const char *name) const;

    Form1 &m_form;
    const PromptWatch *m_questions;
    std::function<QString()> m_failureText;
    // The last picture and what it was drawn from: polls between ticks reuse it.
    mutable QByteArray m_png;
    mutable QString m_pngKey;
};
