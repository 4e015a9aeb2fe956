// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// alembix --notify-test against a local web hook: what it prints, its exit
// code, and a credentials file others may read refused without a word of it.
#include "tests/notify/webhookserver.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class NotifyProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void notifyTest_data();
    void notifyTest();
};

void NotifyProgramTest::notifyTest_data()
{
    QTest::addColumn<QString>("way");     // up, down, none, options of the ini
    QTest::addColumn<int>("secretsMode"); // the credentials file's mode, 0: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("printed"); // a part of stdout, or of stderr when refused

    QTest::newRow("sent") << "up" << 0 << 0 << "веб-хук http://127.0.0.1:PORT/still: отправлено";
    QTest::newRow("not sent") << "down" << 0 << 1 << "веб-хук http://127.0.0.1:PORT/still: не отправлено";
    QTest::newRow("from section Notify, the secret from its file") << "ini" << 0600 << 0 << "отправлено";
    QTest::newRow("nothing configured") << "none" << 0 << 2 << "Уведомления не настроены";
    QTest::newRow("credentials others may read") << "ini" << 0644 << 2 << "chmod 600";
}

void NotifyProgramTest::notifyTest()
{
    QFETCH(QString, way);
    QFETCH(int, secretsMode);
    QFETCH(int, exitCode);
    QFETCH(QString, printed);
    WebhookServer server;
    QVERIFY(server.listen());
    const QString port = QString::number(server.port());
    if (way == QLatin1String("down"))
        server.stop();
    QTemporaryDir home;
    QStringList arguments{QStringLiteral("--home"), home.path(), QStringLiteral("--notify-test")};
    if (way == QLatin1String("up") || way == QLatin1String("down"))
        arguments << QStringLiteral("--notify-webhook")
                  << QStringLiteral("http://127.0.0.1:%1/still").arg(port);
    if (way == QLatin1String("ini")) {
        QFile ini(home.filePath(QStringLiteral("alembix.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Main]\r\nName=Kub2\r\n[Notify]\r\nWebhook=http://127.0.0.1/placeholder\r\n");
        ini.close();
        QFile secrets(home.filePath(QStringLiteral("notify.secret")));
        QVERIFY(secrets.open(QIODevice::WriteOnly));
        secrets.write(QStringLiteral("webhook = http://127.0.0.1:%1/still?auth=s3cret\n").arg(port).toUtf8());
        secrets.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (secretsMode & 0044)
            permissions |= QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(QFile::setPermissions(secrets.fileName(), permissions));
    }
    QProcess program;
    program.start(QStringLiteral(ALEMBIX_EXE), arguments);
    QVERIFY(program.waitForStarted());
    // The web hook answers on this thread's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 60000);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    printed.replace(QLatin1String("PORT"), port);
    QVERIFY2((out + err).contains(printed), qPrintable(out + err));
    QVERIFY(!(out + err).contains(QLatin1String("s3cret")));
    QCOMPARE(server.requests().size(), exitCode == 0 ? 1 : 0);
    if (exitCode == 0 && way == QLatin1String("ini"))
        QVERIFY(server.requests().first().body.contains("Kub2"));
}

QTEST_GUILESS_MAIN(NotifyProgramTest)
#include "notify_program_test.moc"
