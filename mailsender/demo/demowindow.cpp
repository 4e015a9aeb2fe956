// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "demowindow.h"

#include "mailsender/mailrunagent.h"
#include "mailsender/propertybag.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
QString settingsGroup()
{
    return QStringLiteral("MailrunAgent1");
}
} // namespace

DemoWindow::DemoWindow(QWidget *parent)
    : QWidget(parent)
    , m_agent(new MailrunAgent(this))
    , m_host(new QLineEdit(this))
    , m_port(new QSpinBox(this))
    , m_sender(new QLineEdit(this))
    , m_recipient(new QLineEdit(this))
    , m_subject(new QLineEdit(this))
    , m_body(new QPlainTextEdit(this))
    , m_encoding(new QComboBox(this))
    , m_activityLog(new QLineEdit(this))
    , m_errorLog(new QLineEdit(this))
    , m_security(new QComboBox(this))
    , m_caFile(new QLineEdit(this))
    , m_user(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_useEhlo(new QCheckBox(QStringLiteral("EHLO вместо HELO"), this))
    , m_encodeHeaders(new QCheckBox(QStringLiteral("Кодировать тему и имена файлов (RFC 2047/2231)"), this))
    , m_timeout(new QSpinBox(this))
    , m_files(new QListWidget(this))
    , m_progress(new QProgressBar(this))
    , m_state(new QLineEdit(this))
    , m_result(new QLabel(this))
    , m_sendButton(new QPushButton(QStringLiteral("Отправить"), this))
    , m_breakButton(new QPushButton(QStringLiteral("Прервать"), this))
{
    setWindowTitle(QStringLiteral("Mailrun — пример"));
    m_agent->setObjectName(QStringLiteral("MailrunAgent1"));
    m_host->setObjectName(QStringLiteral("txtHost"));
    m_port->setObjectName(QStringLiteral("txtPort"));
    m_port->setRange(0, 65535);
    m_sender->setObjectName(QStringLiteral("txtSender"));
    m_recipient->setObjectName(QStringLiteral("txtRecipient"));
    m_subject->setObjectName(QStringLiteral("txtSubject"));
    m_body->setObjectName(QStringLiteral("txtBody"));
    m_encoding->setObjectName(QStringLiteral("cboEncoding"));
    m_encoding->addItem(QStringLiteral("windows-1251"), MailrunAgent::WIN_1251);
    m_encoding->addItem(QStringLiteral("KOI8-R"), MailrunAgent::KOI8_R);
    m_encoding->addItem(QStringLiteral("UTF-8"), MailrunAgent::UTF_8);
    m_activityLog->setObjectName(QStringLiteral("txtActivityLog"));
    m_errorLog->setObjectName(QStringLiteral("txtErrorLog"));
    m_security->setObjectName(QStringLiteral("cboSecurity"));
    m_security->addItem(QStringLiteral("Нет"), MailrunAgent::None);
    m_security->addItem(QStringLiteral("STARTTLS (порт 587)"), MailrunAgent::StartTls);
    m_security->addItem(QStringLiteral("TLS (порт 465)"), MailrunAgent::ImplicitTls);
    m_caFile->setObjectName(QStringLiteral("txtCaFile"));
    m_user->setObjectName(QStringLiteral("txtUser"));
    m_password->setObjectName(QStringLiteral("txtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_useEhlo->setObjectName(QStringLiteral("chkUseEhlo"));
    m_encodeHeaders->setObjectName(QStringLiteral("chkEncodeHeaders"));
    m_timeout->setObjectName(QStringLiteral("txtTimeout"));
    m_timeout->setRange(0, 3600);
    m_timeout->setSpecialValueText(QStringLiteral("без ограничения"));
    m_files->setObjectName(QStringLiteral("List1"));
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setRange(0, 100);
    m_state->setObjectName(QStringLiteral("txtState"));
    m_state->setReadOnly(true);
    m_result->setObjectName(QStringLiteral("lblResult"));
    m_result->setWordWrap(true);
    m_sendButton->setObjectName(QStringLiteral("cmdSend"));
    m_breakButton->setObjectName(QStringLiteral("cmdBreak"));
    m_breakButton->setEnabled(false);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Сервер SMTP:"), m_host);
    form->addRow(QStringLiteral("Порт:"), m_port);
    form->addRow(QStringLiteral("Отправитель:"), m_sender);
    form->addRow(QStringLiteral("Получатель:"), m_recipient);
    form->addRow(QStringLiteral("Тема:"), m_subject);
    form->addRow(QStringLiteral("Текст:"), m_body);
    form->addRow(QStringLiteral("Кодировка:"), m_encoding);
    form->addRow(QStringLiteral("Журнал сессии:"), m_activityLog);
    form->addRow(QStringLiteral("Журнал ошибок:"), m_errorLog);
    form->addRow(QStringLiteral("Защита:"), m_security);
    form->addRow(QStringLiteral("Файл CA (PEM):"), m_caFile);
    form->addRow(QStringLiteral("Пользователь:"), m_user);
    form->addRow(QStringLiteral("Пароль:"), m_password);
    form->addRow(QString(), m_useEhlo);
    form->addRow(QString(), m_encodeHeaders);
    form->addRow(QStringLiteral("Ожидание ответа, с:"), m_timeout);

    auto *addButton = new QPushButton(QStringLiteral("Добавить…"), this);
    addButton->setObjectName(QStringLiteral("cmdAdd"));
    auto *removeButton = new QPushButton(QStringLiteral("Убрать"), this);
    removeButton->setObjectName(QStringLiteral("cmdRemove"));
    auto *fileButtons = new QHBoxLayout;
    fileButtons->addWidget(addButton);
    fileButtons->addWidget(removeButton);
    fileButtons->addStretch();
    form->addRow(QStringLiteral("Вложения:"), m_files);
    form->addRow(QString(), fileButtons);

    auto *aboutButton = new QPushButton(QStringLiteral("О программе"), this);
    aboutButton->setObjectName(QStringLiteral("cmdAbout"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_sendButton);
    buttons->addWidget(m_breakButton);
    buttons->addStretch();
    buttons->addWidget(aboutButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_progress);
    layout->addWidget(m_state);
    layout->addWidget(m_result);
    layout->addLayout(buttons);

    m_agent->setMsgListOfFiles(m_files);
    m_agent->setProgressMeter(m_progress);
    m_agent->setStateBoard(m_state);

    connect(addButton, &QPushButton::clicked, this, &DemoWindow::addFiles);
    connect(removeButton, &QPushButton::clicked, this, &DemoWindow::removeFile);
    connect(m_sendButton, &QPushButton::clicked, this, &DemoWindow::send);
    connect(m_breakButton, &QPushButton::clicked, m_agent, &MailrunAgent::BreakSession);
    connect(aboutButton, &QPushButton::clicked, m_agent, &MailrunAgent::About);
    connect(m_agent, &MailrunAgent::SessionOver, this, [this] {
        setRunning(false);
        m_result->setText(QStringLiteral("Письмо отправлено."));
    });
    connect(m_agent, &MailrunAgent::SessionError, this, [this](QString &errMsg) {
        setRunning(false);
        m_result->setText(QStringLiteral("Ошибка: ") + errMsg);
    });

    loadFields();
}

DemoWindow::~DemoWindow()
{
    storeFields();
}

void DemoWindow::setRunning(bool running)
{
    m_sendButton->setEnabled(!running);
    m_breakButton->setEnabled(running);
}

// The fields into the control's properties.
void DemoWindow::applyFields()
{
    m_agent->setHostSMTP(m_host->text());
    m_agent->setPortSMTP(m_port->value());
    m_agent->setSender(m_sender->text());
    m_agent->setMsgRecipient(m_recipient->text());
    m_agent->setMsgSubject(m_subject->text());
    m_agent->setMsgBody(m_body->toPlainText());
    m_agent->setMsgBodyEncoding(static_cast<MailrunAgent::MAIL_ENCODING>(m_encoding->currentData().toInt()));
    m_agent->setActivityLog(m_activityLog->text());
    m_agent->setErrorLog(m_errorLog->text());
    m_agent->setSecurity(static_cast<MailrunAgent::MAIL_SECURITY>(m_security->currentData().toInt()));
    m_agent->setTlsCaFile(m_caFile->text());
    m_agent->setUserName(m_user->text());
    m_agent->setPassword(m_password->text());
    m_agent->setUseEhlo(m_useEhlo->isChecked());
    m_agent->setEncodeHeaders(m_encodeHeaders->isChecked());
    m_agent->setTimeoutSeconds(m_timeout->value());
}

void DemoWindow::send()
{
    applyFields();
    // An empty list box would be refused; no files means no list.
    m_agent->setMsgListOfFiles(m_files->count() > 0 ? m_files : nullptr);
    m_progress->setValue(0);
    m_result->clear();
    setRunning(true);
    m_agent->SendMessage();
}

void DemoWindow::addFiles()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Вложить файлы"));
    m_files->addItems(files);
}

void DemoWindow::removeFile()
{
    delete m_files->currentItem();
}

// The fields go through the control's property bag, as any container would store them.
void DemoWindow::loadFields()
{
    QSettings settings;
    SettingsPropertyBag bag(settings, settingsGroup(), this);
    m_agent->ReadProperties(bag);
    m_agent->setMsgListOfFiles(m_files);
    m_agent->setProgressMeter(m_progress);
    m_agent->setStateBoard(m_state);
    m_host->setText(m_agent->HostSMTP());
    m_port->setValue(m_agent->PortSMTP());
    m_sender->setText(m_agent->Sender());
    m_recipient->setText(m_agent->msgRecipient());
    m_subject->setText(m_agent->msgSubject());
    m_body->setPlainText(m_agent->msgBody());
    m_encoding->setCurrentIndex(std::max(0, m_encoding->findData(m_agent->msgBodyEncoding())));
    m_activityLog->setText(m_agent->ActivityLog());
    m_errorLog->setText(m_agent->ErrorLog());
    m_security->setCurrentIndex(std::max(0, m_security->findData(static_cast<int>(m_agent->Security()))));
    m_caFile->setText(m_agent->TlsCaFile());
    m_user->setText(m_agent->UserName());
    // The password is typed for each run; the bag never holds it.
    m_useEhlo->setChecked(m_agent->UseEhlo());
    m_encodeHeaders->setChecked(m_agent->EncodeHeaders());
    m_timeout->setValue(m_agent->TimeoutSeconds());
}

void DemoWindow::storeFields()
{
    applyFields();
    m_agent->setMsgListOfFiles(m_files);
    QSettings settings;
    SettingsPropertyBag bag(settings, settingsGroup(), this);
    m_agent->WriteProperties(bag);
}
