// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// Forms holding the Mailrun control, loaded at run time with QUiLoader through the Designer plugin.

#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunsocket.h"

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QTest>
#include <QUiLoader>

namespace
{
QByteArray formText()
{
    QFile file(QString::fromLocal8Bit(qgetenv("MAILRUN_TEST_DIR")) + QStringLiteral("/designer_form.ui"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A loader that knows only the plugin under test.
class PluginLoader final : public QUiLoader
{
public:
    PluginLoader()
    {
        clearPluginPaths();
        addPluginPath(QStringLiteral(MAILRUN_DESIGNER_PLUGIN_DIR));
    }

    QWidget *loadText(const QByteArray &text)
    {
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        return load(&buffer);
    }
};
} // namespace

class DesignerFormTest final : public QObject
{
    Q_OBJECT

private slots:
    void loaderKnowsTheControl();
    void loadsEveryValue_data();
    void loadsEveryValue();
    void missingReferenceReadsAsNone_data();
    void missingReferenceReadsAsNone();
    void referenceByCodeReadsItsName();
};

void DesignerFormTest::loaderKnowsTheControl()
{
    PluginLoader loader;
    QVERIFY(loader.availableWidgets().contains(QStringLiteral("MailrunAgent")));
}

void DesignerFormTest::loadsEveryValue_data()
{
    QTest::addColumn<QByteArray>("encodingText");
    QTest::addColumn<int>("encoding");
    QTest::newRow("KOI8-R") << QByteArray("MailrunAgent::KOI8_R") << 1;
    QTest::newRow("windows-1251") << QByteArray("MailrunAgent::WIN_1251") << 0;
}

void DesignerFormTest::loadsEveryValue()
{
    QFETCH(QByteArray, encodingText);
    QFETCH(int, encoding);
    QByteArray text = formText();
    QVERIFY(text.contains("MailrunAgent::KOI8_R"));
    text.replace("MailrunAgent::KOI8_R", encodingText);

    PluginLoader loader;
    QScopedPointer<QWidget> form(loader.loadText(text));
    QVERIFY2(form, qPrintable(loader.errorString()));
    auto *agent = form->findChild<MailrunAgent *>(QStringLiteral("MailrunAgent1"));
    QVERIFY(agent);

    QCOMPARE(agent->HostSMTP(), QStringLiteral(" smtp.example.org "));
    QCOMPARE(agent->PortSMTP(), 40000);
    QCOMPARE(agent->Sender(), QStringLiteral("отправитель@example.org"));
    QCOMPARE(agent->msgSubject(), QStringLiteral("Тема письма"));
    QCOMPARE(agent->msgRecipient(), QStringLiteral("получатель@example.org"));
    QCOMPARE(agent->msgBody(), QStringLiteral("Первая строка\nВторая строка"));
    QCOMPARE(static_cast<int>(agent->msgBodyEncoding()), encoding);
    QCOMPARE(agent->ActivityLog(), QStringLiteral("/var/tmp/mailrun-activity.log"));
    QCOMPARE(agent->ErrorLog(), QStringLiteral("/var/tmp/mailrun-error.log"));
    QCOMPARE(agent->MaxPropertyValue(), 1000);
    QCOMPARE(agent->StateBoardProperty(), QStringLiteral("text"));
    QCOMPARE(agent->ProgressMeterProperty(), QStringLiteral("value"));
    QCOMPARE(agent->Winsock1()->Protocol(), 1);
    QCOMPARE(agent->msgListOfFiles(), form->findChild<QListWidget *>(QStringLiteral("List1")));
    QCOMPARE(agent->ProgressMeter(), form->findChild<QProgressBar *>(QStringLiteral("ProgressBar1")));
    QCOMPARE(agent->StateBoard(), form->findChild<QLabel *>(QStringLiteral("lblState")));

    // Run time: the control takes no room and is never shown.
    QVERIFY(!agent->isDesignTime());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.data()));
    QVERIFY(!agent->isVisible());

    // The references work: progress and state reach the form's widgets.
    agent->ShowState(37, QStringLiteral("Соединение установлено"));
    QCOMPARE(form->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"))->value(), 370);
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lblState"))->text(),
             QStringLiteral("Соединение установлено"));
}

void DesignerFormTest::missingReferenceReadsAsNone_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("msgListOfFiles") << QByteArray("msgListOfFiles") << QByteArray("List1");
    QTest::newRow("ProgressMeter") << QByteArray("ProgressMeter") << QByteArray("ProgressBar1");
    QTest::newRow("StateBoard") << QByteArray("StateBoard") << QByteArray("lblState");
}

void DesignerFormTest::missingReferenceReadsAsNone()
{
    QFETCH(QByteArray, property);
    QFETCH(QByteArray, name);
    QByteArray text = formText();
    const QByteArray present = "<string notr=\"true\">" + name + "</string>";
    QVERIFY(text.contains(present));
    text.replace(present, "<string notr=\"true\">Missing1</string>");

    PluginLoader loader;
    QScopedPointer<QWidget> form(loader.loadText(text));
    QVERIFY(form);
    auto *agent = form->findChild<MailrunAgent *>(QStringLiteral("MailrunAgent1"));
    QVERIFY(agent);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QString::fromLatin1(property) + QStringLiteral(".*Missing1")));
    QVERIFY(!agent->property(property).value<QObject *>());
    QCOMPARE(agent->property(property + "Name").toString(), QStringLiteral("Missing1"));
    // Only that one: the others still find their widgets.
    int found = 0;
    for (const char *other : {"msgListOfFiles", "ProgressMeter", "StateBoard"})
        found += agent->property(other).value<QObject *>() ? 1 : 0;
    QCOMPARE(found, 2);
    // A session with a form like this must not fall over either.
    agent->ShowState(50, QStringLiteral("Передача данных"));
}

void DesignerFormTest::referenceByCodeReadsItsName()
{
    QWidget form;
    auto *agent = new MailrunAgent(&form);
    auto *board = new QLabel(&form);
    board->setObjectName(QStringLiteral("lblState"));
    agent->setStateBoard(board);
    QCOMPARE(agent->StateBoardName(), QStringLiteral("lblState"));
    delete board;
    // A destroyed object reads as none and is not looked up by its old name again.
    auto *other = new QLabel(&form);
    other->setObjectName(QStringLiteral("lblState"));
    QVERIFY(!agent->StateBoard());
    QCOMPARE(agent->StateBoardName(), QString());
    agent->setStateBoardName(QStringLiteral("lblState"));
    QCOMPARE(agent->StateBoard(), other);
}

QTEST_MAIN(DesignerFormTest)
#include "designer_form_test.moc"
