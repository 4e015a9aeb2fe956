// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "monitor/ui/monitorwindow.h"

#include "monitor/ui/qrcode.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

MonitorWindow::MonitorWindow(QWidget *parent)
    : QDialog(parent)
    , m_link(new QLineEdit(this))
    , m_qr(new QLabel(this))
    , m_note(new QLabel(this))
    , m_mqtt(new QLabel(this))
{
    setObjectName(QStringLiteral("frmMonitor"));
    setWindowTitle(QStringLiteral("Наблюдение"));
    m_link->setObjectName(QStringLiteral("MonitorLink"));
    m_link->setReadOnly(true);
    m_qr->setObjectName(QStringLiteral("MonitorQr"));
    m_qr->setAlignment(Qt::AlignCenter);
    m_note->setObjectName(QStringLiteral("MonitorNote"));
    m_note->setWordWrap(true);
    m_mqtt->setObjectName(QStringLiteral("MonitorMqtt"));
    m_mqtt->setWordWrap(true);

    auto *copy = new QPushButton(QStringLiteral("Копировать ссылку"), this);
    copy->setObjectName(QStringLiteral("MonitorCopy"));
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_link->text()); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Страница состояния перегонки (только просмотр):"), this));
    layout->addWidget(m_link);
    layout->addWidget(copy);
    layout->addWidget(m_qr);
    layout->addWidget(m_note);
    layout->addWidget(m_mqtt);
    layout->addWidget(buttons);
    setLink({});
}

void MonitorWindow::setLink(const QUrl &url, const QString &note)
{
    if (url.isEmpty()) {
        m_link->clear();
        m_qr->clear();
        m_note->setText(note.isEmpty() ? QStringLiteral("Страница наблюдения выключена. Её включает параметр "
                                                        "--monitor [АДРЕС:]ПОРТ или ключ Monitor в разделе "
                                                        "[Main] файла настроек.")
                                       : note);
        return;
    }
    const QString text = url.toString(QUrl::FullyEncoded);
    m_link->setText(text);
    m_link->setCursorPosition(0);
    m_qr->setPixmap(QPixmap::fromImage(QrCode::image(text.toUtf8(), 5)));
    m_note->setText(note.isEmpty() ? QStringLiteral("Ссылка действует до выхода из программы; при следующем "
                                                    "запуске она будет другой.")
                                   : note);
}

void MonitorWindow::setMqttStatus(const QString &text)
{
    m_mqtt->setText(text);
    m_mqtt->setVisible(!text.isEmpty());
}
