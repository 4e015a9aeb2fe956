// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QLineEdit;

// «Настройки → Наблюдение…»: the status page's link with its access token,
// and a QR code of it for a phone. Read-only; the token is shown here and
// nowhere else.
class MonitorWindow final : public QDialog
{
    Q_OBJECT

public:
    explicit MonitorWindow(QWidget *parent = nullptr);

    // An empty URL says the page is off, and how to switch it on.
    void setLink(const QUrl &url, const QString &note = {});
    void setMqttStatus(const QString &text);

private:
    QLineEdit *m_link;
    QLabel *m_qr;
    QLabel *m_note;
    QLabel *m_mqtt;
};
