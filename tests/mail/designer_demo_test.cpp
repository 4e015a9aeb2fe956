// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// mailrun-demo with a form made in Qt Designer: the form loads with the control in it, and
// sending from the form reaches a scripted SMTP server.

#include "fakesmtpserver.h"
#include "mailsender/demo/formhost.h"
#include "mailsender/mailrunagent.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>

namespace
{
QString demoForm()
{
    return QString::fromLocal8Bit(qgetenv("ALEMBIX_SOURCE_DIR")) +
           QStringLiteral("/mailsender/demo/mailrun-demo.ui");
}
} // namespace

class DesignerDemoTest final : public QObject
{
    Q_OBJECT

private slots:
    void demoFormHoldsTheControl();
    void demoFormSends();
    void unusableFormsAreRefused_data();
    void unusableFormsAreRefused();
    void programRefusesAMissingForm();
};

void DesignerDemoTest::demoFormHoldsTheControl()
{
    const FormHost::Loaded loaded = FormHost::load(demoForm());
    QScopedPointer<QWidget> form(loaded.form);
    QVERIFY2(form, qPrintable(loaded.error));
    MailrunAgent *agent = FormHost::agentOf(form.data());
    QVERIFY(agent);
    QCOMPARE(agent->objectName(), QStringLiteral("MailrunAgent1"));
    QCOMPARE(agent->HostSMTP(), QStringLiteral("localhost"));
    QCOMPARE(agent->msgListOfFiles(), form->findChild<QListWidget *>(QStringLiteral("List1")));
    QCOMPARE(agent->ProgressMeter(), form->findChild<QProgressBar *>(QStringLiteral("ProgressBar1")));
    QCOMPARE(agent->StateBoard(), form->findChild<QLineEdit *>(QStringLiteral("txtState")));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.data()));
    QVERIFY(!agent->isVisible());
}

void DesignerDemoTest::demoFormSends()
{
    FakeSmtpServer server({"S: 220 fake ready", "C: HELO me", "S: 250 hello", "C: MAIL FROM:<me@x.org>",
                           "S: 250 ok", "C: RCPT TO:<you@y.org>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
                           "D", "S: 250 queued", "C: QUIT", "S: 221 bye", "E"});
    const FormHost::Loaded loaded = FormHost::load(demoForm());
    QScopedPointer<QWidget> form(loaded.form);
    QVERIFY2(form, qPrintable(loaded.error));
    MailrunAgent *agent = FormHost::agentOf(form.data());
    QVERIFY(agent);
    agent->setHostSMTP(QStringLiteral("127.0.0.1"));
    agent->setPortSMTP(server.port());
    agent->setSender(QStringLiteral("me@x.org"));
    // An empty list box is refused by the control; this form sends without attachments.
    agent->setMsgListOfFiles(nullptr);
    form->findChild<QLineEdit *>(QStringLiteral("txtRecipient"))->setText(QStringLiteral("you@y.org"));
    form->findChild<QLineEdit *>(QStringLiteral("txtSubject"))->setText(QStringLiteral("Из формы"));
    form->findChild<QPlainTextEdit *>(QStringLiteral("txtBody"))
        ->setPlainText(QStringLiteral("Текст из формы"));
    form->show();

    auto *send = form->findChild<QPushButton *>(QStringLiteral("cmdSend"));
    auto *stop = form->findChild<QPushButton *>(QStringLiteral("cmdBreak"));
    auto *result = form->findChild<QLabel *>(QStringLiteral("lblResult"));
    send->click();
    QVERIFY(!send->isEnabled());
    QVERIFY(stop->isEnabled());
    QTRY_COMPARE(result->text(), QStringLiteral("Письмо отправлено."));
    QVERIFY(send->isEnabled());
    QVERIFY(!stop->isEnabled());
    QTRY_VERIFY(server.isDone());
    QCOMPARE(server.failure(), QString());
    QCOMPARE(form->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"))->value(), 100);
    QVERIFY(!form->findChild<QLineEdit *>(QStringLiteral("txtState"))->text().isEmpty());
    QCOMPARE(agent->msgSubject(), QStringLiteral("Из формы"));
    QVERIFY(server.data().contains("Subject:"));
}

void DesignerDemoTest::unusableFormsAreRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("no control") << QByteArray("<ui version=\"4.0\"><widget class=\"QWidget\" name=\"Form\">"
                                              "<widget class=\"QLabel\" name=\"Label1\"/></widget></ui>")
                                << QStringLiteral("нет элемента MailrunAgent");
    QTest::newRow("not a form") << QByteArray("это не форма") << QStringLiteral("Не удалось загрузить форму");
    QTest::newRow("missing file") << QByteArray() << QStringLiteral("Не удалось открыть форму");
}

void DesignerDemoTest::unusableFormsAreRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("form.ui"));
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    if (!content.isEmpty() && !content.startsWith("<ui"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    const FormHost::Loaded loaded = FormHost::load(path);
    QVERIFY(!loaded.form);
    QVERIFY2(loaded.error.contains(error), qPrintable(loaded.error));
}

void DesignerDemoTest::programRefusesAMissingForm()
{
    QProcess demo;
    demo.start(QStringLiteral(MAILRUN_DEMO_PATH),
               {QStringLiteral("--form"), QStringLiteral("/nonexistent/form.ui")});
    QVERIFY(demo.waitForFinished());
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 1);
    QVERIFY(
        QString::fromLocal8Bit(demo.readAllStandardError()).contains(QStringLiteral("/nonexistent/form.ui")));
}

QTEST_MAIN(DesignerDemoTest)
#include "designer_demo_test.moc"
