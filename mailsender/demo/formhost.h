// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include <QString>
#include <QWidget>

class MailrunAgent;

// A form made in Qt Designer around the control, loaded at run time. The control's settings
// come from the form; the form's buttons and fields are found by their names (cmdSend, cmdBreak,
// cmdAbout, cmdAdd, cmdRemove, txtRecipient, txtSubject, txtBody, lblResult), each optional.
namespace FormHost
{
struct Loaded
{
    QWidget *form = nullptr; // owned by the caller
    QString error;           // why there is no form
};

Loaded load(const QString &path);
// The form's first control, if any.
MailrunAgent *agentOf(const QWidget *form);
} // namespace FormHost
