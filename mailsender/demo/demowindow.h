// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include <QWidget>

class MailrunAgent;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

// A window host for the control: its properties as fields, a list of attachments, a
// progress bar and a state line. The fields are copied into the control on Send.
class DemoWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit DemoWindow(QWidget *parent = nullptr);
    ~DemoWindow() override;

    MailrunAgent *agent() const { return m_agent; }

private:
    void send();
    void addFiles();
    void removeFile();
    void applyFields();
    void loadFields();
    void storeFields();
    void setRunning(bool running);

    MailrunAgent *m_agent;
    QLineEdit *m_host;
    QSpinBox *m_port;
    QLineEdit *m_sender;
    QLineEdit *m_recipient;
    QLineEdit *m_subject;
    QPlainTextEdit *m_body;
    QComboBox *m_encoding;
    QLineEdit *m_activityLog;
    QLineEdit *m_errorLog;
    QComboBox *m_security;
    QLineEdit *m_caFile;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QCheckBox *m_useEhlo;
    QCheckBox *m_encodeHeaders;
    QSpinBox *m_timeout;
    QListWidget *m_files;
    QProgressBar *m_progress;
    QLineEdit *m_state;
    QLabel *m_result;
    QPushButton *m_sendButton;
    QPushButton *m_breakButton;
};
