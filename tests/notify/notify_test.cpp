// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Notifications with real peers: sequences of events and the messages that
// arrive at a local web hook, mail through aiosmtpd with STARTTLS read back
// with Python's email package, a server that is down and comes back (also
// across a restart), and the credentials file's mode.
#include "notify/mailnotifysender.h"
#include "notify/notifier.h"
#include "notify/notifysecrets.h"
#include "notify/notifysettings.h"
#include "notify/webhooksender.h"
#include "tests/mail/aiosmtpdserver.h"
#include "tests/notify/webhookserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace
{
const QString Still = QStringLiteral("Куб №2");

NotifySnapshot snapshot()
{
    NotifySnapshot s;
    s.still = Still;
    s.boilerCelsius = 78.4;
    s.stage = QStringLiteral("Отбор голов");
    s.elapsedMs = (65 * 60 + 30) * 1000;
    for (int i = 1; i <= 25; ++i)
        s.logTail.append(QStringLiteral("строка журнала %1").arg(i));
    return s;
}

QByteArray decodedHeader(const QByteArray &value)
{
    if (value.startsWith("=?UTF-8?B?") && value.endsWith("?="))
        return QByteArray::fromBase64(value.mid(10, value.size() - 12));
    return value;
}

// The headlines a message reports, without their times.
QString headlines(const QByteArray &body)
{
    QStringList out;
    for (const QString &line :
         QString::fromUtf8(body).section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n')))
        out.append(line.mid(9)); // after "HH:mm:ss "
    return out.join(QStringLiteral(" / "));
}

const QMap<QString, NotifyKind> &kinds()
{
    static const QMap<QString, NotifyKind> map{
        {QStringLiteral("lost"), NotifyKind::ThermometerLost},
        {QStringLiteral("valve"), NotifyKind::ValveFailed},
        {QStringLiteral("adapter"), NotifyKind::AdapterGone},
        {QStringLiteral("question"), NotifyKind::QuestionWaiting},
        {QStringLiteral("run"), NotifyKind::Run},
        {QStringLiteral("unclean"), NotifyKind::UncleanEnd},
    };
    return map;
}

QJsonObject decodeMail(const QString &path)
{
    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"), {MailTest::scriptPath("decode_headers.py"), path});
    if (!check.waitForFinished(30000) || check.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(check.readAllStandardOutput()).object();
}
} // namespace

class NotifyTest : public QObject
{
    Q_OBJECT

private slots:
    void eventSequences_data();
    void eventSequences();
    void messageNamesTheStill();
    void mailWithGraphInline();
    void serverDownThenUp_data();
    void serverDownThenUp();
    void dayOldMessageIsDropped();
    void testMessageByEveryWay();
    void webhookCertificateIsChecked();
    void secretsFileMode_data();
    void secretsFileMode();
    void settings_data();
    void settings();
    void notifyTestExitCode_data();
    void notifyTestExitCode();
};

// Steps: "+KIND[:text]" a condition begins, "-KIND[:text]" it ends, "KIND" a
// one-off, "wait:S" S seconds pass, "expect:N" N messages have arrived, no more.
void NotifyTest::eventSequences_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("messages"); // each message's headlines

    QTest::newRow("lost, then back within ten minutes: gathered into the next")
        << QStringList{"+lost:28-01", "expect:1", "wait:60", "-lost",   "expect:1",
                       "wait:539",    "expect:1", "wait:1",  "expect:2"}
        << QStringList{"Потерян термометр: 28-01", "Термометр снова на связи"};
    QTest::newRow("the same condition twice is told once")
        << QStringList{"+lost:28-01", "+lost:28-01", "expect:1", "wait:1200", "expect:1"}
        << QStringList{"Потерян термометр: 28-01"};
    QTest::newRow("back and lost again within the window: one message with both")
        << QStringList{"+valve", "expect:1", "wait:10", "-valve", "wait:10", "+valve", "wait:600", "expect:2"}
        << QStringList{"Клапан не отвечает", "Клапан снова отвечает / Клапан не отвечает"};
    QTest::newRow("kinds are limited each on its own")
        << QStringList{"+lost:28-01", "+valve", "expect:2"}
        << QStringList{"Потерян термометр: 28-01", "Клапан не отвечает"};
    QTest::newRow("a question answered within five minutes calls no one")
        << QStringList{"+question:Долить воды?", "wait:240", "-question", "wait:1200", "expect:0"}
        << QStringList{};
    QTest::newRow("a question left waiting, then answered")
        << QStringList{"+question:Долить воды?",
                       "wait:299",
                       "expect:0",
                       "wait:1",
                       "expect:1",
                       "wait:700",
                       "-question",
                       "expect:2"}
        << QStringList{"Вопрос ждёт ответа: Долить воды?", "На вопрос ответили"};
    QTest::newRow("the adapter away for less than a minute calls no one")
        << QStringList{"+adapter", "wait:59", "-adapter", "wait:1200", "expect:0"} << QStringList{};
    QTest::newRow("the adapter away for a minute")
        << QStringList{"+adapter", "wait:60", "expect:1", "wait:600", "-adapter", "expect:2"}
        << QStringList{"Адаптер 1-Wire пропал", "Адаптер 1-Wire снова на связи"};
    QTest::newRow("a run started and ended")
        << QStringList{"+run", "expect:1", "wait:3600", "-run:«стоп»", "expect:2"}
        << QStringList{"Перегонка начата", "Перегонка окончена: «стоп»"};
    QTest::newRow("the previous run cut off")
        << QStringList{"unclean", "expect:1"} << QStringList{"Прошлая перегонка оборвалась без строки STOP"};
}

void NotifyTest::eventSequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, messages);
    WebhookServer server;
    QVERIFY(server.listen());
    ManualClock clock;
    Notifier notifier(clock, snapshot);
    notifier.addSender(
        new WebhookSender(QUrl(QStringLiteral("http://127.0.0.1:%1/still").arg(server.port()))));
    QSignalSpy delivered(&notifier, &Notifier::delivered);

    for (const QString &step : steps) {
        const QString head = step.section(QLatin1Char(':'), 0, 0);
        const QString arg = step.section(QLatin1Char(':'), 1);
        if (head == QLatin1String("wait")) {
            clock.advance(arg.toLongLong() * 1000);
        } else if (head == QLatin1String("expect")) {
            // Nothing else is on its way: only the clock starts a send, and it stands.
            QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), arg.toInt(), 30000);
            QCOMPARE(server.requests().size(), arg.toInt());
        } else {
            NotifyEvent event;
            const QString name =
                head.startsWith(QLatin1Char('+')) || head.startsWith(QLatin1Char('-')) ? head.mid(1) : head;
            QVERIFY2(kinds().contains(name), qPrintable(step));
            event.kind = kinds().value(name);
            event.active = !head.startsWith(QLatin1Char('-'));
            event.text = arg;
            notifier.post(event);
        }
    }
    QStringList got;
    for (const WebhookServer::Request &request : server.requests()) {
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray("/still"));
        const QString heads = headlines(request.body);
        got.append(heads);
        QCOMPARE(QString::fromUtf8(decodedHeader(request.headers.value("title"))),
                 Still + QStringLiteral(": ") + heads.section(QStringLiteral(" / "), -1));
    }
    QCOMPARE(got, messages);
}

void NotifyTest::messageNamesTheStill()
{
    WebhookServer server;
    QVERIFY(server.listen());
    ManualClock clock(QDateTime(QDate(2026, 3, 8), QTime(6, 45, 10)));
    Notifier notifier(clock, snapshot);
    notifier.addSender(new WebhookSender(QUrl(QStringLiteral("http://127.0.0.1:%1/t").arg(server.port()))));
    notifier.post({NotifyKind::ThermometerLost, true, QStringLiteral("28-01"), {}});
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 30000);
    const WebhookServer::Request &request = server.requests().first();
    const QString body = QString::fromUtf8(request.body);
    for (const char *part : {"06:45:10 Потерян термометр: 28-01", "Куб: Куб №2", "Время: 08.03.2026 06:45:10",
                             "Температура в кубе: 78,4 °C", "Этап: Отбор голов", "Прошло: 1:05",
                             "строка журнала 6\n", "строка журнала 25\n"})
        QVERIFY2(body.contains(QString::fromUtf8(part)), part);
    // The last twenty lines only.
    QVERIFY(!body.contains(QStringLiteral("строка журнала 5\n")));
    QCOMPARE(request.headers.value("priority"), QByteArray("5"));
    QCOMPARE(request.headers.value("tags"), QByteArray("warning"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("text/plain; charset=utf-8"));
}

void NotifyTest::mailWithGraphInline()
{
    MailTest::TestPki pki;
    QVERIFY(pki.ready());
    MailTest::AiosmtpdServer server({"--mode", "starttls", "--cert", pki.path("server.pem"), "--key",
                                     pki.path("server.key"), "--auth", "still:Секрет-1"});
    QVERIFY(server.port() != 0);
    MailNotifySettings settings;
    settings.host = QStringLiteral("localhost");
    settings.port = server.port();
    settings.security = MailNotifySettings::Security::StartTls;
    settings.caFile = pki.path("ca.pem");
    settings.from = QStringLiteral("Куб <still@example.org>");
    settings.to = {QStringLiteral("owner@example.org"), QStringLiteral("helper@example.org")};
    settings.user = QStringLiteral("still");
    settings.password = QStringLiteral("Секрет-1");
    ManualClock clock;
    const QByteArray png = "\x89PNG\r\n\x1a\n" + MailTest::randomBytes(3000);
    Notifier notifier(clock, [&] {
        NotifySnapshot s = snapshot();
        s.graphPng = png;
        return s;
    });
    notifier.addSender(new MailNotifySender(settings));
    QSignalSpy delivered(&notifier, &Notifier::delivered);
    QSignalSpy failed(&notifier, &Notifier::failed);
    notifier.post({NotifyKind::QuestionWaiting, true, QStringLiteral("Долить воды?"), {}});
    clock.advance(5 * 60 * 1000);
    QTRY_VERIFY_WITH_TIMEOUT(delivered.count() + failed.count() > 0, 60000);
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().at(1).toString()));

    const QJsonObject message = decodeMail(server.file(QStringLiteral("msg-1.eml")));
    QVERIFY(!message.isEmpty());
    QCOMPARE(message.value("defects").toInt(), 0);
    QCOMPARE(message.value("from_name").toString(), QStringLiteral("Куб"));
    QCOMPARE(message.value("subject").toString(),
             Still + QStringLiteral(": Вопрос ждёт ответа: Долить воды?"));
    QJsonObject plain, html, picture;
    for (const QJsonValue &value : message.value("tree").toArray()) {
        const QJsonObject part = value.toObject();
        const QString type = part.value("type").toString();
        if (type == QLatin1String("text/plain"))
            plain = part;
        else if (type == QLatin1String("text/html"))
            html = part;
        else if (type == QLatin1String("image/png"))
            picture = part;
    }
    QVERIFY(plain.value("text").toString().contains(QStringLiteral("Вопрос ждёт ответа: Долить воды?")));
    QVERIFY(plain.value("text").toString().contains(QStringLiteral("строка журнала 25")));
    QVERIFY(html.value("text").toString().contains(QStringLiteral("<img src=\"cid:graph\"")));
    QVERIFY(html.value("text").toString().contains(QStringLiteral("Отбор голов")));
    QCOMPARE(picture.value("content_id").toString(), QStringLiteral("<graph>"));
    QCOMPARE(picture.value("disposition").toString(), QStringLiteral("inline"));
    QCOMPARE(QByteArray::fromHex(picture.value("payload_hex").toString().toLatin1()), png);
    QStringList to;
    for (const QJsonValue &address : message.value("to").toArray())
        to.append(address.toString());
    QVERIFY2(to.join(QLatin1Char(',')).contains(QStringLiteral("helper@example.org")),
             qPrintable(to.join(',')));
    // STARTTLS came before the password.
    const QList<QByteArray> commands = server.commands();
    const auto at = [&](const char *start) {
        for (qsizetype i = 0; i < commands.size(); ++i)
            if (commands[i].startsWith(start))
                return i;
        return qsizetype(-1);
    };
    QVERIFY(at("STARTTLS") >= 0);
    QVERIFY(at("AUTH") > at("STARTTLS"));
}

void NotifyTest::serverDownThenUp_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("the program keeps running") << false;
    QTest::newRow("the program restarts meanwhile") << true;
}

void NotifyTest::serverDownThenUp()
{
    QFETCH(bool, restart);
    QTemporaryDir spool;
    WebhookServer server;
    QVERIFY(server.listen());
    const quint16 port = server.port();
    server.stop();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/t").arg(port));
    ManualClock clock;
    auto notifier = std::make_unique<Notifier>(clock, snapshot);
    notifier->setSpoolDir(spool.path());
    notifier->addSender(new WebhookSender(url));
    auto failed = std::make_unique<QSignalSpy>(notifier.get(), &Notifier::failed);
    notifier->post({NotifyKind::ValveFailed, true, {}, {}});
    QTRY_COMPARE_WITH_TIMEOUT(failed->count(), 1, 30000);
    QCOMPARE(QDir(spool.path()).entryList(QDir::Files).size(), 1);
    QVERIFY(QFile::permissions(QDir(spool.path()).entryInfoList(QDir::Files).first().filePath()) &
            QFile::ReadOwner);
    // Tried again after a minute, two, four: the same failure is not told again.
    for (const qint64 wait :
         {Notifier::retryDelayMs(1), Notifier::retryDelayMs(2), Notifier::retryDelayMs(3)}) {
        QCOMPARE(clock.nextDueIn(), wait);
        clock.advance(wait);
        QTRY_VERIFY_WITH_TIMEOUT(clock.pendingTimers() == 1, 30000);
    }
    QCOMPARE(failed->count(), 1);
    QCOMPARE(clock.nextDueIn(), Notifier::retryDelayMs(4));

    if (restart) {
        failed.reset();
        notifier.reset();
        QCOMPARE(clock.pendingTimers(), std::size_t(0));
        notifier = std::make_unique<Notifier>(clock, snapshot);
        notifier->setSpoolDir(spool.path());
        notifier->addSender(new WebhookSender(url));
    }
    QVERIFY(server.listen(port));
    QSignalSpy delivered(notifier.get(), &Notifier::delivered);
    QSignalSpy recovered(notifier.get(), &Notifier::recovered);
    if (restart)
        notifier->resume();
    else
        clock.advance(Notifier::retryDelayMs(4));
    QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, 30000);
    QCOMPARE(recovered.count(), restart ? 0 : 1);
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(QString::fromUtf8(server.requests().first().body).contains(QStringLiteral("Клапан не отвечает")));
    QCOMPARE(QDir(spool.path()).entryList(QDir::Files).size(), 0);
    QCOMPARE(clock.pendingTimers(), std::size_t(0));
    QCOMPARE(Notifier::retryDelayMs(5), 15 * 60 * 1000);
    QCOMPARE(Notifier::retryDelayMs(30), 15 * 60 * 1000);
}

void NotifyTest::dayOldMessageIsDropped()
{
    QTemporaryDir spool;
    WebhookServer server;
    QVERIFY(server.listen());
    ManualClock clock;
    NotifySpool old(spool.path());
    NotifyMessage stale = composeNotifyMessage({{NotifyKind::Run, true, {}, clock.now()}}, snapshot(),
                                               clock.now().addSecs(-25 * 3600));
    NotifyMessage fresh = composeNotifyMessage({{NotifyKind::Run, false, {}, clock.now()}}, snapshot(),
                                               clock.now().addSecs(-23 * 3600));
    old.add(QStringLiteral("webhook"), stale);
    old.add(QStringLiteral("webhook"), fresh);
    Notifier notifier(clock, snapshot);
    notifier.setSpoolDir(spool.path());
    notifier.addSender(new WebhookSender(QUrl(QStringLiteral("http://127.0.0.1:%1/t").arg(server.port()))));
    QSignalSpy delivered(&notifier, &Notifier::delivered);
    notifier.resume();
    QTRY_COMPARE_WITH_TIMEOUT(delivered.count(), 1, 30000);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(delivered.first().at(1).toString(), fresh.title);
    QCOMPARE(QDir(spool.path()).entryList(QDir::Files).size(), 0);
}

void NotifyTest::testMessageByEveryWay()
{
    WebhookServer up;
    QVERIFY(up.listen());
    WebhookServer down;
    QVERIFY(down.listen());
    const quint16 downPort = down.port();
    down.stop();
    QTemporaryDir spool;
    ManualClock clock;
    Notifier notifier(clock, snapshot);
    notifier.setSpoolDir(spool.path());
    notifier.addSender(
        new WebhookSender(QUrl(QStringLiteral("https://user:pw@127.0.0.1:%1/t?token=s3cret").arg(downPort))));
    notifier.addSender(new WebhookSender(QUrl(QStringLiteral("http://127.0.0.1:%1/t").arg(up.port()))));
    QSignalSpy results(&notifier, &Notifier::testResult);
    notifier.sendTest();
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 2, 30000);
    QMap<QString, QList<QVariant>> byWhere;
    for (const QList<QVariant> &r : results)
        byWhere.insert(r.at(1).toString(), r);
    const QString hidden = QStringLiteral("https://127.0.0.1:%1/t").arg(downPort);
    QVERIFY2(byWhere.contains(hidden), qPrintable(byWhere.keys().join(' ')));
    QCOMPARE(byWhere.value(hidden).at(2).toBool(), false);
    QVERIFY(!byWhere.value(hidden).at(3).toString().isEmpty());
    QVERIFY(!byWhere.value(hidden).at(3).toString().contains(QStringLiteral("s3cret")));
    QCOMPARE(byWhere.value(QStringLiteral("http://127.0.0.1:%1/t").arg(up.port())).at(2).toBool(), true);
    // Tried once, never kept for later.
    QCOMPARE(clock.pendingTimers(), std::size_t(0));
    QCOMPARE(QDir(spool.path()).entryList(QDir::Files).size(), 0);
}

// An HTTPS web hook whose certificate no trusted CA signed: nothing is sent.
void NotifyTest::webhookCertificateIsChecked()
{
    MailTest::TestPki pki;
    QVERIFY(pki.ready());
    QTemporaryDir dir;
    QProcess https;
    https.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    https.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import http.server, ssl, sys\n"
                                "class H(http.server.BaseHTTPRequestHandler):\n"
                                "    def do_POST(self):\n"
                                "        open(sys.argv[3], 'a').write('posted\\n')\n"
                                "        self.send_response(200); self.send_header('Content-Length', '0'); "
                                "self.end_headers()\n"
                                "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
                                "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); c.load_cert_chain(sys.argv[1], "
                                "sys.argv[2])\n"
                                "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
                                "print('PORT', s.server_port, flush=True)\n"
                                "s.serve_forever()\n"),
                 pki.path("server.pem"), pki.path("server.key"), dir.filePath(QStringLiteral("posted"))});
    QVERIFY(https.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(https.canReadLine(), 30000);
    const QByteArray line = https.readLine().trimmed();
    QVERIFY(line.startsWith("PORT "));
    ManualClock clock;
    Notifier notifier(clock, snapshot);
    notifier.addSender(new WebhookSender(
        QUrl(QStringLiteral("https://localhost:%1/t").arg(QString::fromLatin1(line.mid(5))))));
    QSignalSpy failed(&notifier, &Notifier::failed);
    notifier.post({NotifyKind::ValveFailed, true, {}, {}});
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    QVERIFY2(failed.first().at(1).toString().contains(QStringLiteral("certificate"), Qt::CaseInsensitive) ||
                 failed.first().at(1).toString().contains(QStringLiteral("SSL"), Qt::CaseInsensitive),
             qPrintable(failed.first().at(1).toString()));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("posted"))));
    https.kill();
    https.waitForFinished();
}

void NotifyTest::secretsFileMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0600") << 0600 << true;
    QTest::newRow("0400") << 0400 << true;
    QTest::newRow("0640") << 0640 << false;
    QTest::newRow("0604") << 0604 << false;
}

void NotifyTest::secretsFileMode()
{
    QFETCH(int, mode);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notify.secret"));
    QVERIFY(MailTest::writeFile(path, "# notifications\nuser = still\npassword = Секрет-1\n"
                                      "webhook = https://ntfy.example.org/still?auth=tk\n") == path);
    QFile::Permissions permissions;
    const std::pair<int, QFile::Permission> bits[] = {{0400, QFile::ReadOwner},
                                                      {0200, QFile::WriteOwner},
                                                      {0040, QFile::ReadGroup},
                                                      {0004, QFile::ReadOther}};
    for (const auto &[bit, permission] : bits)
        if (mode & bit)
            permissions |= permission;
    QVERIFY(QFile::setPermissions(path, permissions));
    const Result<NotifySecrets> read = readNotifySecrets(path);
    QCOMPARE(read.ok(), accepted);
    if (accepted) {
        QCOMPARE(read->user, QStringLiteral("still"));
        QCOMPARE(read->password, QStringLiteral("Секрет-1"));
        QCOMPARE(read->webhook, QStringLiteral("https://ntfy.example.org/still?auth=tk"));
    } else {
        QVERIFY2(read.error().contains(QStringLiteral("chmod 600 ") + path), qPrintable(read.error()));
        QVERIFY(!read.error().contains(QStringLiteral("Секрет")));
    }
}

void NotifyTest::settings_data()
{
    QTest::addColumn<QByteArray>("ini");      // section Notify
    QTest::addColumn<QStringList>("options"); // mail, from, to, webhook
    QTest::addColumn<QByteArray>("secrets");  // empty: no file
    QTest::addColumn<QString>("expected"); // host port security from to user password webhook, or "error: …"

    QTest::newRow("nothing set: off") << QByteArray() << QStringList{"", "", "", ""} << QByteArray() << "off";
    QTest::newRow("keys of the section")
        << QByteArray(
               "Mail=smtp://mail.example.org\nFrom=still@example.org\nTo=a@example.org; b@example.org\n")
        << QStringList{"", "", "", ""} << QByteArray("user = still\npassword = pw\n")
        << "mail.example.org 587 starttls still@example.org a@example.org,b@example.org still pw -";
    QTest::newRow("options win, smtps")
        << QByteArray("Mail=smtp://mail.example.org\nFrom=still@example.org\nTo=a@example.org\n")
        << QStringList{"smtps://other.example.org:2465", "x@example.org", "c@example.org", ""} << QByteArray()
        << "other.example.org 2465 tls x@example.org c@example.org - - -";
    QTest::newRow("a local relay without TLS, said so")
        << QByteArray("Mail=smtp://127.0.0.1:25\nSecurity=none\nFrom=s@example.org\nTo=a@example.org\n")
        << QStringList{"", "", "", ""} << QByteArray()
        << "127.0.0.1 25 none s@example.org a@example.org - - -";
    QTest::newRow("the web hook's secret comes from the file")
        << QByteArray("Webhook=https://ntfy.example.org/still\n") << QStringList{"", "", "", ""}
        << QByteArray("webhook = https://ntfy.example.org/still?auth=tk\n")
        << "- - - - - - - https://ntfy.example.org/still?auth=tk";
    QTest::newRow("a password in the server's URL is refused")
        << QByteArray()
        << QStringList{"smtp://u:secret@mail.example.org", "s@example.org", "a@example.org", ""}
        << QByteArray() << "error: smtp://mail.example.org";
    QTest::newRow("mail without recipients")
        << QByteArray("Mail=smtp://mail.example.org\nFrom=s@example.org\n") << QStringList{"", "", "", ""}
        << QByteArray() << "error: --notify-to";
    QTest::newRow("a web hook that is not HTTP")
        << QByteArray() << QStringList{"", "", "", "ftp://example.org/x"} << QByteArray() << "error: http://";
}

void NotifyTest::settings()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, secrets);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString iniPath = dir.filePath(QStringLiteral("alembix.ini"));
    QVERIFY(MailTest::writeFile(iniPath, "[Main]\nName=x\n[Notify]\n" + ini) == iniPath);
    if (!secrets.isEmpty()) {
        const QString path = dir.filePath(QStringLiteral("notify.secret"));
        QVERIFY(MailTest::writeFile(path, secrets) == path);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    }
    NotifyOptions opts;
    opts.mail = options.at(0);
    opts.from = options.at(1);
    if (!options.at(2).isEmpty())
        opts.to = {options.at(2)};
    opts.webhook = options.at(3);
    const Result<NotifySettings> read = loadNotifySettings(iniPath, opts);
    if (expected.startsWith(QLatin1String("error: "))) {
        QVERIFY(!read);
        QVERIFY2(read.error().contains(expected.mid(7)), qPrintable(read.error()));
        QVERIFY(!read.error().contains(QStringLiteral("secret")));
        return;
    }
    QVERIFY2(read.ok(), qPrintable(read.error()));
    if (expected == QLatin1String("off")) {
        QVERIFY(!read->enabled());
        return;
    }
    const MailNotifySettings &m = read->mail;
    const auto dash = [](const QString &s) { return s.isEmpty() ? QStringLiteral("-") : s; };
    const char *security[] = {"none", "starttls", "tls"};
    const QString got = m.host.isEmpty() ? QStringLiteral("- - - - - - - ") + read->webhook.toString()
                                         : QStringList{m.host,
                                                       QString::number(m.port),
                                                       QLatin1String(security[int(m.security)]),
                                                       m.from,
                                                       m.to.join(QLatin1Char(',')),
                                                       dash(m.user),
                                                       dash(m.password),
                                                       dash(read->webhook.toString())}
                                               .join(QLatin1Char(' '));
    QCOMPARE(got, expected);
}

void NotifyTest::notifyTestExitCode_data()
{
    QTest::addColumn<bool>("webhookUp");
    QTest::addColumn<bool>("mail");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("web hook and mail sent") << true << true << 0;
    QTest::newRow("the web hook down") << false << true << 1;
    QTest::newRow("the web hook alone") << true << false << 0;
}

void NotifyTest::notifyTestExitCode()
{
    QFETCH(bool, webhookUp);
    QFETCH(bool, mail);
    QFETCH(int, exitCode);
    WebhookServer hook;
    QVERIFY(hook.listen());
    const quint16 port = hook.port();
    if (!webhookUp)
        hook.stop();
    MailTest::AiosmtpdServer smtp;
    QVERIFY(smtp.port() != 0);
    NotifySettings settings;
    settings.webhook = QUrl(QStringLiteral("http://127.0.0.1:%1/t").arg(port));
    if (mail) {
        settings.mail.host = QStringLiteral("127.0.0.1");
        settings.mail.port = smtp.port();
        settings.mail.security = MailNotifySettings::Security::None;
        settings.mail.from = QStringLiteral("s@example.org");
        settings.mail.to = {QStringLiteral("o@example.org")};
    }
    QString printed;
    QTextStream out(&printed);
    QCOMPARE(runNotifyTest(settings, Still, out), exitCode);
    QCOMPARE(printed.count(QLatin1Char('\n')), mail ? 2 : 1);
    QCOMPARE(printed.contains(QStringLiteral("веб-хук http://127.0.0.1:%1/t: отправлено").arg(port)),
             webhookUp);
    QCOMPARE(smtp.stored(), mail ? 1 : 0);
    QString none;
    QTextStream noneOut(&none);
    QCOMPARE(runNotifyTest(NotifySettings{}, Still, noneOut), 2);
}

QTEST_GUILESS_MAIN(NotifyTest)
#include "notify_test.moc"
