// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// MQTT with a real mosquitto broker on loopback, read back with
// mosquitto_sub: Home Assistant discovery and the state topics arrive, a
// broker that stops in the middle of a run changes nothing in the run's log,
// and credentials come from their file.
#include "app/monitorfeed.h"
#include "core/regional.h"
#include "core/runlog.h"
#include "monitor/mqttpublisher.h"
#include "onewire/deviceentry.h"
#include "tests/monitor/monitorrig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace
{
// Listening on port 0 makes the system pick an unused loopback port. The QTcpServer closes when it
// goes out of scope, so the returned number is free again for a broker to bind, or for a publisher
// to find nothing on. If listen fails, serverPort() gives 0.
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// mosquitto on 127.0.0.1:port, stopped with the object.
class Broker final
{
public:
    Broker(const QString &dir, quint16 port, const QString &extra = {})
        : m_port(port)
    {
        m_conf = dir + QStringLiteral("/mosquitto-%1.conf").arg(port);
        QFile f(m_conf);
        f.open(QIODevice::WriteOnly);
        f.write(
            QStringLiteral("listener %1 127.0.0.1\npersistence false\nlog_dest stderr\n").arg(port).toUtf8());
        // A non-empty extra replaces the anonymous-access line entirely, so a caller that passes
        // extra must state its own allow_anonymous rule, as the credentials and TLS tests do.
        f.write(extra.isEmpty() ? "allow_anonymous true\n" : extra.toUtf8());
    }
    // Stopping here means a QVERIFY that returns early still leaves no mosquitto holding the port.
    ~Broker() { stop(); }

    // Returns once mosquitto says its listener is open, or that it failed.
    bool start()
    {
        // Clearing the buffer on each start limits log() and waitForLog() to the current run, so a
        // restarted broker is not judged by lines from its previous run.
        m_log.clear();
        // Merged channels let the stderr lines from log_dest stderr come through readAll().
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), m_conf});
        if (!m_process.waitForStarted(5000))
            return false;
        // Putting the exact port in the expected line ties the match to this broker's own
        // listener.
        const QByteArray listening = "Opening ipv4 listen socket on port " + QByteArray::number(m_port) + '.';
        // "running" follows the opened listeners.
        auto up = [&] { return log().contains(listening) && log().contains(" running"); };
        // qWaitFor keeps the event loop turning until the broker reports it is up or its process
        // has exited. ended is false only when 15 s pass with neither. The check below then also
        // rejects a process that printed both lines but is no longer running.
        const bool ended =
            QTest::qWaitFor([&] { return up() || m_process.state() == QProcess::NotRunning; }, 15000);
        if (!ended || !up() || m_process.state() != QProcess::Running) {
            // The whole log so far is printed, so a broker that refused its config shows why.
            qWarning("mosquitto did not start: %s", log().constData());
            return false;
        }
        return true;
    }
    void stop()
    {
        // Returning early when nothing runs lets both an explicit stop() and the destructor call
        // this safely.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // SIGTERM first lets mosquitto close its clients cleanly. kill() follows only if it has
        // not exited within 5 s, and the second wait collects the killed process.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Everything mosquitto logged since it was last started.
    QByteArray log()
    {
        // readAll() returns only bytes not read before, so each call appends them to m_log.
        // Repeated calls while waiting are what collect the log.
        m_log += m_process.readAll();
        return m_log;
    }
    // Waits for a line of the broker's log that contains `text`.
    bool waitForLog(const QByteArray &text, int timeoutMs = 15000)
    {
        // Polls log() under the event loop and gives false if text has not appeared within
        // timeoutMs.
        return QTest::qWaitFor([&] { return log().contains(text); }, timeoutMs);
    }

private:
    quint16 m_port;
    QString m_conf;
    QProcess m_process;
    QByteArray m_log;
};

// mosquitto_sub on everything we publish, with -v: "topic payload" lines.
class Subscriber final
{
public:
    // Subscribes to both the discovery prefix and the program's own prefix. -v prints each message
    // as the topic, a space and the payload. auth is appended to the arguments, for example "-u
    // user -P password" for a broker that refuses anonymous clients.
    explicit Subscriber(quint16 port, const QStringList &auth = {})
    {
        m_process.start(QStringLiteral("/usr/bin/mosquitto_sub"),
                        QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                    QString::number(port), QStringLiteral("-v"), QStringLiteral("-t"),
                                    QStringLiteral("homeassistant/#"), QStringLiteral("-t"),
                                    QStringLiteral("alembix/#")} +
                            auth);
        // The subscriber is created after the publisher in most tests, so what it sees first of
        // each topic is the broker's retained copy, if there is one.
        m_process.waitForStarted(5000);
    }
    ~Subscriber()
    {
        // kill() ends it at once. Waiting reaps it, so no process outlives the test.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString text()
    {
        // Collects output the same way Broker::log() does. m_seen holds every line received since
        // the start.
        m_seen += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_seen;
    }
    // Matches a whole line "topic payload" exactly, not a part of one.
    bool has(const QString &line) { return text().split(u'\n').contains(line); }
    // Scans from the last line back, so the newest message on a topic wins. After "t 25" then "t
    // 41.5", payloadOf("t") gives "41.5". Requiring the space after the topic keeps
    // ".../thermometer" from matching ".../thermometer/<rom>". An unseen topic gives an empty
    // string, which the QTRY waits below use as "not yet".
    QString payloadOf(const QString &topic)
    {
        const QStringList lines = text().split(u'\n');
        for (qsizetype i = lines.size() - 1; i >= 0; --i) {
            if (lines[i].startsWith(topic + u' '))
                return lines[i].mid(topic.size() + 1);
        }
        return {};
    }

private:
    QProcess m_process;
    QString m_seen;
};

// A MonitorSource whose snapshot() returns the public field s. A test edits s directly, and the
// publisher picks the change up the next time it asks for a snapshot. graphPng gives no image.
class FakeSource final : public MonitorSource
{
public:
    // Returns a copy of s, so the publisher sees edits only on its next call.
    MonitorSnapshot snapshot() const override { return s; }
    QByteArray graphPng(QSize, qreal) const override { return {}; }
    MonitorSnapshot s;
};

QString statusLabel(MonitorRig &rig)
{
    auto *label = rig.form->findChild<QLabel *>(QStringLiteral("MqttStatus"));
    return label ? label->text() : QStringLiteral("<none>");
}

// The warnings (what goes to stderr) while it lives.
class Warnings final
{
public:
    // Installs handle() as Qt's global message handler and keeps the previous one, both to chain
    // to and to restore in the destructor.
    Warnings() { s_previous = qInstallMessageHandler(&Warnings::handle); }
    ~Warnings() { qInstallMessageHandler(s_previous); }
    // How many warnings contained `text`.
    static int count(const QString &text)
    {
        return int(std::count_if(s_seen.cbegin(), s_seen.cend(),
                                 [&](const QString &w) { return w.contains(text); }));
    }

private:
    // Only QtWarningMsg is recorded, but every message still goes on to the previous handler, so
    // test output stays as it was.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg)
            s_seen << message;
        s_previous(type, context, message);
    }
    // Static because Qt's handler is a plain function pointer with no object to hold state.
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_seen;
};

// The log's lines without their date and time.
QStringList logTexts(const QString &path)
{
    // logTail gives up to the last 100000 lines. section(' ', 2) drops the first two
    // space-separated fields, so "A B rest of line" becomes "rest of line". Without this, two runs
    // at different moments could never compare equal.
    QStringList out;
    for (const QString &line : MonitorFeed::logTail(path, 100000))
        out << line.section(u' ', 2);
    return out;
}
} // namespace

// Each private slot is one test against a real mosquitto on loopback. Tests take their own
// temporary folder and a fresh port, so none depends on another's broker.
class MonitorMqttTest : public QObject
{
    Q_OBJECT

private slots:
    // The fixtures give numbers with a decimal comma, such as "78,4", and expect the payloads with
    // a point, "78.4". The expected status texts are also in Russian.
    void initTestCase() { Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia)); }

    void discoveryAndStateArrive()
    {
        // The QTemporaryDir holds the broker config and the rig's home, and is removed when the
        // test ends.
        QTemporaryDir dir;
        const quint16 port = freePort();
        Broker broker(dir.path(), port);
        QVERIFY(broker.start());

        MonitorWiring::Options watching;
        // The option is a "host:port" string. The rig builds its publisher from it.
        watching.mqtt = QStringLiteral("127.0.0.1:%1").arg(port);
        MonitorRig rig(dir.path() + QStringLiteral("/home"), watching);
        // A non-null mqtt() shows the option created a publisher at all, before waiting on it.
        QVERIFY(rig.monitor->mqtt());
        QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->mqtt()->isConnected(), 15000);
        // The label must show the connected text and not the disconnected one, which the
        // stopped-broker test expects to see later.
        QVERIFY(statusLabel(rig).contains(QStringLiteral("связь с брокером")));
        QVERIFY(!statusLabel(rig).contains(QStringLiteral("нет связи")));

        rig.start();
        // The run advances a few ticks before anyone subscribes, so whatever the subscriber gets
        // first can only be the broker's retained copy.
        rig.runTo(3);
        // A subscriber that comes later still gets the retained discovery.
        Subscriber sub(port);
        const QString base = rig.monitor->mqtt()->topicBase();
        // The device id is "alembix_" plus the part of the topic base after its first slash, e.g.
        // "alembix/test_host" gives "alembix_test_host".
        const QString id = QStringLiteral("alembix_") + base.section(u'/', 1);
        const QString config = QStringLiteral("homeassistant/sensor/%1/temperature/config").arg(id);
        // An empty payload means the config has not arrived yet. QTRY keeps reading the subscriber
        // until it has or 15 s pass.
        QTRY_VERIFY_WITH_TIMEOUT(!sub.payloadOf(config).isEmpty(), 15000);
        const QJsonObject c = QJsonDocument::fromJson(sub.payloadOf(config).toUtf8()).object();
        QCOMPARE(c.value("state_topic").toString(), base + QStringLiteral("/temperature"));
        QCOMPARE(c.value("device_class").toString(), QStringLiteral("temperature"));
        QCOMPARE(c.value("availability_topic").toString(), base + QStringLiteral("/status"));
        // Every other entity's config must arrive too. The entity pattern doubles as the failure
        // message, so a missing one names itself.
        for (const char *entity : {"binary_sensor/%1/alarm", "sensor/%1/question", "sensor/%1/stage",
                                   "sensor/%1/heaters", "sensor/%1/takeoff"})
            QTRY_VERIFY2_WITH_TIMEOUT(!sub.payloadOf(QStringLiteral("homeassistant/") +
                                                     QString::fromLatin1(entity).arg(id) +
                                                     QStringLiteral("/config"))
                                           .isEmpty(),
                                      entity, 5000);

        QTRY_COMPARE_WITH_TIMEOUT(sub.payloadOf(base + QStringLiteral("/temperature")), QStringLiteral("25"),
                                  15000);
        QTRY_COMPARE_WITH_TIMEOUT(sub.payloadOf(base + QStringLiteral("/stage")), QStringLiteral("ПРОСТОЙ"),
                                  5000);
        // These compare without retrying because they go out together with the temperature and
        // stage already awaited.
        QCOMPARE(sub.payloadOf(base + QStringLiteral("/status")), QStringLiteral("online"));
        QCOMPARE(sub.payloadOf(base + QStringLiteral("/question_open")), QStringLiteral("OFF"));
        QCOMPARE(sub.payloadOf(base + QStringLiteral("/alarm")), QStringLiteral("OFF"));
        QTRY_VERIFY_WITH_TIMEOUT(!sub.payloadOf(base + QStringLiteral("/state")).isEmpty(), 5000);
        // The /state topic carries JSON with a "devices" array. The rig has one thermometer, so
        // exactly one entry with bus device 0's ROM text is expected.
        const QJsonArray devices =
            QJsonDocument::fromJson(sub.payloadOf(base + QStringLiteral("/state")).toUtf8())["devices"]
                .toArray();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0]["rom"].toString(), RomDisplayText(romCodeOf(rig.bus->romOf(0))));
        // The run as the program has it: running, since when, and its
        // thermometer under its own topic and name.
        const QString rom = RomDisplayText(romCodeOf(rig.bus->romOf(0))).toLower();
        QTRY_COMPARE_WITH_TIMEOUT(sub.payloadOf(base + QStringLiteral("/thermometer/") + rom),
                                  QStringLiteral("25"), 5000);
        QCOMPARE(sub.payloadOf(base + QStringLiteral("/running")), QStringLiteral("ON"));
        // start_time must be the run cycle's own start, formatted the way MonitorSnapshot::isoTime
        // formats it.
        QCOMPARE(sub.payloadOf(base + QStringLiteral("/start_time")),
                 MonitorSnapshot::isoTime(rig.app->runCycle().runStartTime()));
        const QJsonObject thermometer =
            QJsonDocument::fromJson(
                sub.payloadOf(QStringLiteral("homeassistant/sensor/%1/thermometer_%2/config").arg(id, rom))
                    .toUtf8())
                .object();
        QCOMPARE(thermometer.value("name").toString(), QStringLiteral("куб"));

        // A change on the bus reaches the topic.
        rig.bus->setFixedTemperature(0, 41.5);
        rig.runTo(rig.form->history().tickCount() + 3);
        QTRY_COMPARE_WITH_TIMEOUT(sub.payloadOf(base + QStringLiteral("/temperature")),
                                  QStringLiteral("41.5"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(sub.payloadOf(base + QStringLiteral("/thermometer/") + rom),
                                  QStringLiteral("41.5"), 15000);
    }

    // The same run is done twice, once with the broker stopped halfway and brought back. The run's
    // log, with its timestamps dropped, must come out line for line the same both times.
    void aBrokerThatStopsChangesNothingInTheLog()
    {
        QTemporaryDir dir;
        const quint16 port = freePort();
        constexpr int ticks = 30;

        // Each call owns its own Broker and rig, so everything is torn down between runs. The
        // second broker can reuse the port because the first one's destructor stopped it. A
        // QVERIFY inside the lambda returns only from the lambda, which is why the caller checks
        // currentTestFailed() after each call.
        auto runOnce = [&](const QString &home, bool stopBroker, QString &statusWhileDown, QStringList &log) {
            Broker broker(dir.path(), port);
            QVERIFY(broker.start());
            MonitorWiring::Options watching;
            watching.mqtt = QStringLiteral("127.0.0.1:%1").arg(port);
            MonitorRig rig(home, watching);
            QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->mqtt()->isConnected(), 15000);
            rig.start();
            rig.runTo(10);
            if (stopBroker) {
                // The broker goes away while the run is in progress. The rig must notice the lost
                // link within 15 s.
                broker.stop();
                QTRY_VERIFY_WITH_TIMEOUT(!rig.monitor->mqtt()->isConnected(), 15000);
                statusWhileDown = statusLabel(rig);
                // The monitor window says the same.
                rig.monitor->showWindow();
                // The monitor window has its own label, "MonitorMqtt", which must show the same
                // text as the form's status label.
                auto *inWindow = rig.form->findChild<QLabel *>(QStringLiteral("MonitorMqtt"));
                QVERIFY(inWindow);
                QCOMPARE(inWindow->text(), statusWhileDown);
            }
            // The run goes on to the same tick with the broker down as in the steady run.
            rig.runTo(ticks);
            if (stopBroker) {
                // It comes back by itself once the broker does.
                QVERIFY(broker.start());
                QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->mqtt()->isConnected(), 30000);
                // Both branches end at the same tick, so the two logs span the same ticks.
                rig.runTo(ticks + 5);
            } else {
                rig.runTo(ticks + 5);
            }
            log = logTexts(rig.form->runLog().path());
        };

        // down is written only by the run that stops its broker.
        QString down;
        QStringList steady;
        QStringList stopped;
        runOnce(dir.path() + QStringLiteral("/steady"), false, down, steady);
        if (QTest::currentTestFailed())
            return;
        runOnce(dir.path() + QStringLiteral("/stopped"), true, down, stopped);
        if (QTest::currentTestFailed())
            return;
        // The steady log must have more lines than ticks, so the equality below compares real
        // content rather than two empty logs.
        QVERIFY2(steady.size() > ticks, qPrintable(steady.join(u'\n')));
        QCOMPARE(stopped, steady);
        QVERIFY2(down.contains(QStringLiteral("нет связи")), qPrintable(down));
        QVERIFY2(down.contains(QStringLiteral("связь с брокером потеряна")), qPrintable(down));
    }

    // Nothing listens on a port just handed back by freePort(), so every connection attempt is
    // refused.
    void aBrokerThatIsNotThereIsNamed()
    {
        Warnings warnings;
        FakeSource source;
        MqttOptions o;
        o.broker.host = QStringLiteral("127.0.0.1");
        o.broker.port = freePort(); // nothing listens there
        MqttPublisher publisher(source, o);
        // start() succeeds even though no broker is reachable. The failure arrives later, which is
        // why it is awaited with QTRY.
        QVERIFY(publisher.start());
        QTRY_VERIFY(!publisher.failure().isEmpty());
        QVERIFY2(publisher.failure().contains(QStringLiteral("брокер не отвечает")),
                 qPrintable(publisher.failure()));
        // The status text ends with the failure, so a user sees the reason, not only that the link
        // is down.
        QVERIFY(publisher.statusText().endsWith(publisher.failure()));
        // Exactly one warning carries this failure, however many attempts the publisher makes
        // while QTRY waits.
        QCOMPARE(Warnings::count(publisher.failure()), 1);
        publisher.stop();
    }

    void credentialsComeFromTheirFile_data()
    {
        // The broker always accepts user "still" with "s3cret pass". Only the password in the
        // client's file changes between rows.
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("connects");
        QTest::newRow("right password") << QStringLiteral("s3cret pass") << true;
        QTest::newRow("wrong password") << QStringLiteral("guess") << false;
    }

    void credentialsComeFromTheirFile()
    {
        QFETCH(QString, password);
        QFETCH(bool, connects);
        QTemporaryDir dir;
        const QString passwd = dir.path() + QStringLiteral("/passwd");
        // -c creates a new password file, and -b takes the password from the arguments, which is
        // why one with a space can be given. The exit code 0 is checked so a failure here is not
        // later mistaken for a refused login.
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/mosquitto_passwd"),
                                   {QStringLiteral("-c"), QStringLiteral("-b"), passwd,
                                    QStringLiteral("still"), QStringLiteral("s3cret pass")}),
                 0);
        const quint16 port = freePort();
        Broker broker(dir.path(), port,
                      // As root, mosquitto would drop to its own user, who cannot read
                      // the test's private folder.
                      QStringLiteral("allow_anonymous false\npassword_file %1\nuser root\n").arg(passwd));
        QVERIFY(broker.start());

        // User on line 1, password on line 2, a CR LF file as an editor may leave it.
        const QString credentials = dir.path() + QStringLiteral("/mqtt-credentials");
        // The file ends each line in CR LF, so the reader must strip the CR from both user and
        // password.
        QFile f(credentials);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("still\r\n" + password.toUtf8() + "\r\n");
        f.close();
        // Owner-only permissions matter here because the faults test shows that group or other
        // access makes the file refused.
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        FakeSource source;
        source.s.boilerTemp = QStringLiteral("78,4");
        MqttOptions o;
        o.broker.host = QStringLiteral("127.0.0.1");
        o.broker.port = port;
        o.credentialsFile = credentials;
        o.name = QStringLiteral("Test Host");
        // Installed after the broker has started, so the counts below concern the publisher's
        // warnings.
        Warnings warnings;
        MqttPublisher publisher(source, o);
        // The result converts to bool, and error() holds the reason when it is false.
        const auto started = publisher.start();
        QVERIFY2(started, qPrintable(started.error()));
        // The topic base comes from o.name, lower-cased with the space made an underscore: "Test
        // Host" gives "test_host".
        QCOMPARE(publisher.topicBase(), QStringLiteral("alembix/test_host"));
        if (connects) {
            QTRY_VERIFY_WITH_TIMEOUT(publisher.isConnected(), 15000);
            // This broker refuses anonymous clients, so the subscriber must log in as well.
            Subscriber sub(port, {QStringLiteral("-u"), QStringLiteral("still"), QStringLiteral("-P"),
                                  QStringLiteral("s3cret pass")});
            QTRY_COMPARE_WITH_TIMEOUT(sub.payloadOf(QStringLiteral("alembix/test_host/temperature")),
                                      QStringLiteral("78.4"), 15000);
        } else {
            // The broker turned the client away.
            QVERIFY2(broker.waitForLog("disconnected, not authorised."), broker.log().constData());
            QVERIFY(!publisher.isConnected());
            // The broker's reason is kept and shown, and printed once
            // however often the client tries again.
            const QString reason =
                QStringLiteral("нет доступа: брокер не принял имя пользователя или пароль");
            QTRY_COMPARE(publisher.failure(), reason);
            QVERIFY(publisher.statusText().endsWith(reason));
            // Waiting for at least two refusals proves the client kept retrying. The failure text
            // and the single warning must both be unchanged after those retries.
            QTRY_VERIFY_WITH_TIMEOUT(broker.log().count("disconnected, not authorised.") >= 2, 15000);
            QCOMPARE(publisher.failure(), reason);
            QCOMPARE(Warnings::count(reason), 1);
        }
        // The password appears neither in the status text nor in anything the broker logged.
        QVERIFY(!publisher.statusText().contains(password));
        publisher.stop();
        broker.stop();
        QVERIFY(!broker.log().contains(password.toUtf8()));
    }

    void tlsChecksTheBroker_data()
    {
        QTest::addColumn<QString>("serverNames"); // subjectAltName of the broker's certificate
        QTest::addColumn<bool>("trustedCa");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<QString>("reason"); // what the status says when it does not
        // The broker certificate is always signed by "ca". trustedCa decides whether the client
        // checks it against ca.pem or otherca.pem. The third row keeps the right CA but names a
        // host other than 127.0.0.1.
        QTest::newRow("our CA, our name") << "IP:127.0.0.1,DNS:localhost" << true << true << QString();
        QTest::newRow("another CA") << "IP:127.0.0.1,DNS:localhost" << false << false
                                    << QStringLiteral("сертификат брокера не подписан доверенным центром");
        QTest::newRow("our CA, another name")
            << "DNS:broker.example" << true << false
            << QStringLiteral("имя брокера не совпадает с его сертификатом");
    }

    void tlsChecksTheBroker()
    {
        QFETCH(QString, serverNames);
        QFETCH(bool, trustedCa);
        QFETCH(bool, connects);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString d = dir.path() + u'/';
        // True only if openssl finished within 60 s and exited with 0. Output is merged but never
        // read.
        auto openssl = [&](const QStringList &args) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(60000) && p.exitCode() == 0;
        };
        // A self-signed CA valid for two days. -nodes leaves its key unencrypted, so nothing
        // prompts. Files are written as <name>.key and <name>.pem in the test folder.
        auto makeCa = [&](const QString &name) {
            return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                            "/CN=" + name, "-keyout", d + name + ".key", "-out", d + name + ".pem"});
        };
        QVERIFY(makeCa(QStringLiteral("ca")));
        QVERIFY(makeCa(QStringLiteral("otherca")));
        // The broker key and a signing request with CN "broker". The names the client checks come
        // from the subjectAltName added when signing.
        QVERIFY(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=broker", "-keyout",
                         d + "server.key", "-out", d + "server.csr"}));
        QFile ext(d + "ext.cnf");
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=" + serverNames.toLatin1() + "\n");
        ext.close();
        // -CAcreateserial lets openssl create the serial file it needs on first use.
        QVERIFY(
            openssl({"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
                     "-CAcreateserial", "-days", "2", "-extfile", d + "ext.cnf", "-out", d + "server.pem"}));

        const quint16 port = freePort();
        // The listener gets the certificate and key. user root keeps mosquitto able to read them
        // in the private test folder, as in the credentials test.
        Broker broker(
            dir.path(), port,
            QStringLiteral("allow_anonymous true\ncertfile %1server.pem\nkeyfile %1server.key\nuser root\n")
                .arg(d));
        QVERIFY(broker.start());

        FakeSource source;
        source.s.boilerTemp = QStringLiteral("20,5");
        MqttOptions o;
        o.broker.host = QStringLiteral("127.0.0.1");
        o.broker.port = port;
        o.tls = true;
        // otherca.pem never signed server.pem, so checking against it must fail.
        o.caFile = d + (trustedCa ? "ca.pem" : "otherca.pem");
        o.name = QStringLiteral("tls");
        Warnings warnings;
        MqttPublisher publisher(source, o);
        // o.tls forces TLS even though the port is not 8883.
        QVERIFY(publisher.usesTls());
        const auto started = publisher.start();
        QVERIFY2(started, qPrintable(started.error()));
        if (connects) {
            QTRY_VERIFY_WITH_TIMEOUT(publisher.isConnected(), 15000);
        } else {
            // The client turned the broker down, and says why.
            QTRY_VERIFY2_WITH_TIMEOUT(publisher.failure().contains(reason), qPrintable(publisher.failure()),
                                      15000);
            QVERIFY(!publisher.isConnected());
            // The broker never logged a connected client, so the client broke off during the TLS
            // handshake, before any MQTT login.
            QVERIFY2(!broker.log().contains("New client connected"), broker.log().constData());
            QVERIFY(publisher.statusText().contains(reason));
            // libmosquitto may or may not try again after a TLS failure; the
            // reason is printed once either way.
            QCOMPARE(Warnings::count(reason), 1);
        }
        publisher.stop();
    }

    // Two instances on one host (each its own home folder) share the topics
    // but not the client id, so neither throws the other off the broker.
    void twoInstancesOnOneHost_data()
    {
        // With "still-pc" as both names, the second publisher must be refused rather than throw
        // the first off the broker.
        QTest::addColumn<QString>("secondName");
        QTest::addColumn<bool>("coexist");
        QTest::newRow("different names") << QStringLiteral("still-shed") << true;
        QTest::newRow("the same name") << QStringLiteral("still-pc") << false;
    }

    // Two instances with different names keep their links and topics; with
    // the same name the second is refused and says so, and the first keeps
    // its name, its link and its "online".
    void twoInstancesOnOneHost()
    {
        QFETCH(QString, secondName);
        QFETCH(bool, coexist);
        QTemporaryDir dir;
        const quint16 port = freePort();
        Broker broker(dir.path(), port);
        QVERIFY(broker.start());
        FakeSource source;
        MqttOptions o;
        o.broker.host = QStringLiteral("127.0.0.1");
        o.broker.port = port;
        o.name = QStringLiteral("still-pc");
        // Each publisher gets its own instance folder. The client id differs per folder even when
        // the names match.
        o.instance = dir.path() + QStringLiteral("/first");
        MqttPublisher first(source, o);
        o.name = secondName;
        o.instance = dir.path() + QStringLiteral("/second");
        MqttPublisher second(source, o);
        // The topic base keeps the hyphen of "still-pc", while the client id below starts with
        // "alembix_still-pc_".
        QCOMPARE(first.topicBase(), QStringLiteral("alembix/still-pc"));
        QVERIFY(first.clientId().startsWith(QStringLiteral("alembix_still-pc_")));
        QVERIFY(first.clientId() != second.clientId());
        // The same instance keeps its id from one start to the next.
        o.name = QStringLiteral("still-pc");
        o.instance = dir.path() + QStringLiteral("/first");
        // A new publisher on the first's instance folder gets the same client id, so the id
        // survives a restart of the same instance.
        QCOMPARE(MqttPublisher(source, o).clientId(), first.clientId());

        Warnings warnings;
        QVERIFY(first.start());
        QTRY_VERIFY_WITH_TIMEOUT(first.isConnected(), 15000);
        // The second is started only after the first is connected, so in the same-name row the
        // first holds the name.
        QVERIFY(second.start());
        Subscriber sub(port);
        if (coexist) {
            QTRY_VERIFY_WITH_TIMEOUT(second.isConnected(), 15000);
            QTRY_COMPARE_WITH_TIMEOUT(sub.payloadOf(QStringLiteral("alembix/still-shed/status")),
                                      QStringLiteral("online"), 15000);
        } else {
            // nameTaken() reports the refusal. The failure names the taken name in guillemets, and
            // one warning carries it.
            QTRY_VERIFY_WITH_TIMEOUT(second.nameTaken(), 15000);
            QVERIFY(!second.isConnected());
            QVERIFY2(second.failure().contains(QStringLiteral("«still-pc» уже занято")),
                     qPrintable(second.failure()));
            QVERIFY(second.statusText().contains(QStringLiteral("Name")));
            QCOMPARE(Warnings::count(QStringLiteral("«still-pc» уже занято")), 1);
            second.stop();
        }
        // mosquitto logs each login as "... as <client id> ...", so both ids must have reached the
        // broker, the refused one included.
        QVERIFY(broker.log().contains(" as " + first.clientId().toUtf8() + " "));
        QVERIFY(broker.log().contains(" as " + second.clientId().toUtf8() + " "));
        // mosquitto logs this when a second client logs in with an id already in use. Its absence
        // shows the two ids never collided.
        QVERIFY2(!broker.log().contains("already connected, closing old connection"),
                 broker.log().constData());
        // In both rows the first keeps its link and its "online". After both stop, its status
        // turns "offline".
        QTRY_COMPARE_WITH_TIMEOUT(sub.payloadOf(QStringLiteral("alembix/still-pc/status")),
                                  QStringLiteral("online"), 15000);
        QVERIFY(first.isConnected());
        first.stop();
        second.stop();
        QTRY_COMPARE_WITH_TIMEOUT(sub.payloadOf(QStringLiteral("alembix/still-pc/status")),
                                  QStringLiteral("offline"), 15000);
    }

    void objectIdsFollowHomeAssistantsRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("objectId");
        // Each row pairs a name with the object id the publisher must derive from it: lower case,
        // hyphens to underscores, no doubled, leading or trailing underscore, Cyrillic
        // transliterated as the row expects, and empty staying empty.
        QTest::newRow("plain") << "vm"
                               << "vm";
        QTest::newRow("hyphens and capitals") << "Still-Shed-2"
                                              << "still_shed_2";
        QTest::newRow("double underscore") << "a__b"
                                           << "a_b";
        QTest::newRow("leading underscore") << "_x"
                                            << "x";
        QTest::newRow("Cyrillic") << "Кухня"
                                  << "kukhnia";
        QTest::newRow("empty") << ""
                               << "";
    }

    void objectIdsFollowHomeAssistantsRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, objectId);
        QCOMPARE(MqttPublisher::objectId(name), objectId);
        // Within the still's entity ids.
        FakeSource source;
        MqttOptions o;
        o.name = name;
        // The client id is "alembix_<name>_<suffix>", and section('_', 0, -2) drops the last
        // underscore-separated field. Run through objectId(), the rest plus "_temperature" must
        // match the entity-id pattern for every row, the empty name included.
        const QString id = MqttPublisher::objectId(MqttPublisher(source, o).clientId().section(u'_', 0, -2));
        // The pattern forbids "__" anywhere after the first character, a leading underscore,
        // anything but lower-case letters, digits and underscores, and a trailing underscore.
        // Static, so it is compiled once.
        static const QRegularExpression entityId(QStringLiteral("^(?!.+__)(?!_)[a-z0-9_]+(?<!_)$"));
        QVERIFY2(entityId.match(id + QStringLiteral("_temperature")).hasMatch(), qPrintable(id));
    }

    // After a restart with a thermometer fewer, the one gone leaves Home
    // Assistant although this instance never published it.
    void aThermometerGoneWhileStoppedIsCleared()
    {
        QTemporaryDir dir;
        const quint16 port = freePort();
        Broker broker(dir.path(), port);
        QVERIFY(broker.start());
        FakeSource source;
        // Two thermometers with ROM texts in upper case. Their config topics carry the ROM in
        // lower case.
        source.s.devices = {
            {QStringLiteral("куб"), QStringLiteral("28241DB213B9520B"), QStringLiteral("20")},
            {QStringLiteral("дефлегматор"), QStringLiteral("2800000000000A1C"), QStringLiteral("30")}};
        MqttOptions o;
        o.broker.host = QStringLiteral("127.0.0.1");
        o.broker.port = port;
        o.name = QStringLiteral("restart");
        // The config topic of the thermometer that will be gone, in its lower-case form.
        const QString gone =
            QStringLiteral("homeassistant/sensor/alembix_restart/thermometer_2800000000000a1c/config");
        {
            MqttPublisher before(source, o);
            QVERIFY(before.start());
            QTRY_VERIFY_WITH_TIMEOUT(before.isConnected(), 15000);
            Subscriber sub(port);
            QTRY_VERIFY_WITH_TIMEOUT(!sub.payloadOf(gone).isEmpty(), 15000);
        }
        // The restarted publisher sees only the first thermometer, yet it must clear the second's
        // retained config.
        source.s.devices.removeLast();
        MqttPublisher after(source, o);
        QVERIFY(after.start());
        QTRY_VERIFY_WITH_TIMEOUT(after.isConnected(), 15000);
        // A subscriber now finds no retained config of it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                Subscriber sub(port);
                const QString kept = QStringLiteral(
                    "homeassistant/sensor/alembix_restart/thermometer_28241db213b9520b/config");
                if (!QTest::qWaitFor([&] { return !sub.payloadOf(kept).isEmpty(); }, 5000))
                    return false;
                return !sub.text().contains(gone);
            }(),
            15000);
        // Home Assistant announcing itself gets the discovery again.
        Subscriber sub(port);
        const QString config = QStringLiteral("homeassistant/sensor/alembix_restart/temperature/config");
        // Exactly one config message at first: the retained copy delivered on subscribing.
        QTRY_VERIFY_WITH_TIMEOUT(sub.text().count(config) == 1, 15000);
        // Publishes "online" on homeassistant/status as Home Assistant does when it starts. The
        // publisher must answer by sending its discovery again, which makes the count reach two.
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/mosquitto_pub"),
                                   {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                    QString::number(port), QStringLiteral("-t"),
                                    QStringLiteral("homeassistant/status"), QStringLiteral("-m"),
                                    QStringLiteral("online")}),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(sub.text().count(config) >= 2, 15000);
        after.stop();
    }

    void discoveryFollowsTheDocumentedSchema_data()
    {
        // The configuration keys Home Assistant documents for MQTT discovery
        // of each component (object_id is no longer among them).
        const QStringList common{"availability",
                                 "availability_mode",
                                 "availability_template",
                                 "availability_topic",
                                 "default_entity_id",
                                 "device",
                                 "device_class",
                                 "enabled_by_default",
                                 "encoding",
                                 "entity_category",
                                 "entity_picture",
                                 "expire_after",
                                 "force_update",
                                 "icon",
                                 "json_attributes_template",
                                 "json_attributes_topic",
                                 "name",
                                 "origin",
                                 "payload_available",
                                 "payload_not_available",
                                 "platform",
                                 "qos",
                                 "state_topic",
                                 "unique_id",
                                 "value_template"};
        QTest::addColumn<QString>("component");
        QTest::addColumn<QStringList>("documented");
        QTest::addColumn<int>("entities");
        QTest::newRow("sensor") << "sensor"
                                << common + QStringList{"last_reset_value_template", "options", "state_class",
                                                        "suggested_display_precision", "unit_of_measurement"}
                                << 18; // 17 of the run and one thermometer
        QTest::newRow("binary_sensor")
            << "binary_sensor" << common + QStringList{"off_delay", "payload_off", "payload_on"} << 5;
        // Event entities take event_types but neither expire_after nor force_update.
        QStringList event = common + QStringList{"event_types"};
        event.removeAll(QStringLiteral("expire_after"));
        event.removeAll(QStringLiteral("force_update"));
        QTest::newRow("event") << "event" << event << 3;
    }

    void discoveryFollowsTheDocumentedSchema()
    {
        QFETCH(QString, component);
        QFETCH(QStringList, documented);
        QFETCH(int, entities);
        // The keys a device block may carry. Any other key fails the check.
        const QStringList deviceKeys{"configuration_url", "connections",    "hw_version", "identifiers",
                                     "manufacturer",      "model",          "model_id",   "name",
                                     "serial_number",     "suggested_area", "sw_version", "via_device"};
        // sorted, as keys() gives them; no support_url until the project has an address
        const QStringList originKeys{"name", "sw_version"};

        QTemporaryDir dir;
        const quint16 port = freePort();
        Broker broker(dir.path(), port);
        QVERIFY(broker.start());
        FakeSource source;
        // One thermometer, so the sensor row expects exactly one thermometer entity besides those
        // of the run.
        source.s.devices = {
            {QStringLiteral("куб"), QStringLiteral("28241DB213B9520B"), QStringLiteral("20,5")}};
        MqttOptions o;
        o.broker.host = QStringLiteral("127.0.0.1");
        o.broker.port = port;
        o.name = QStringLiteral("schema");
        MqttPublisher publisher(source, o);
        QVERIFY(publisher.start());
        QTRY_VERIFY_WITH_TIMEOUT(publisher.isConnected(), 15000);
        Subscriber sub(port);
        const QString prefix = QStringLiteral("homeassistant/%1/alembix_schema/").arg(component);
        // Parses each "topic payload" line whose topic is a config under this component and
        // device. QMap::insert replaces, so a config sent twice counts once, with its last
        // payload.
        auto configs = [&] {
            QMap<QString, QJsonObject> out;
            for (const QString &line : sub.text().split(u'\n')) {
                const QString topic = line.section(u' ', 0, 0);
                if (topic.startsWith(prefix) && topic.endsWith(QStringLiteral("/config")))
                    out.insert(topic, QJsonDocument::fromJson(line.section(u' ', 1).toUtf8()).object());
            }
            return out;
        };
        // Waits until exactly the expected number of distinct configs has arrived, then checks
        // each.
        QTRY_COMPARE_WITH_TIMEOUT(configs().size(), entities, 15000);
        const QMap<QString, QJsonObject> all = configs();
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            const QJsonObject &c = it.value();
            QVERIFY2(!c.isEmpty(), qPrintable(it.key()));
            // Any key outside the documented list fails, naming the topic and the key.
            for (const QString &key : c.keys())
                QVERIFY2(documented.contains(key), qPrintable(it.key() + u' ' + key));
            for (const char *needed : {"name", "unique_id", "default_entity_id", "state_topic",
                                       "availability_topic", "device", "origin"})
                QVERIFY2(c.contains(QLatin1String(needed)),
                         qPrintable(it.key() + u' ' + QLatin1String(needed)));
            // The entity id Home Assistant is to give it: <component>.<slug>.
            const QString objectId = it.key().section(u'/', 3, 3);
            QCOMPARE(c.value("default_entity_id").toString(),
                     component + QStringLiteral(".alembix_schema_") + objectId);
            QCOMPARE(c.value("unique_id").toString(), QStringLiteral("alembix_schema_") + objectId);
            // 15 s is what the publisher uses when expireAfterS is left unset. Events carry no
            // expire_after at all.
            if (component != QLatin1String("event"))
                QCOMPARE(c.value("expire_after").toInt(), 15);
            const QJsonObject device = c.value("device").toObject();
            for (const QString &key : device.keys())
                QVERIFY2(deviceKeys.contains(key), qPrintable(it.key() + QStringLiteral(" device.") + key));
            QVERIFY(!device.value("sw_version").toString().isEmpty());
            QCOMPARE(device.value("identifiers").toArray().first().toString(),
                     QStringLiteral("alembix_schema"));
            const QJsonObject origin = c.value("origin").toObject();
            // QJsonObject::keys() returns keys sorted, so the order of originKeys matters.
            QCOMPARE(QStringList(origin.keys()), originKeys);
            QCOMPARE(origin.value("name").toString(), QStringLiteral("Alembix"));
            QCOMPARE(origin.value("sw_version").toString(), device.value("sw_version").toString());
            // Home Assistant's pattern for the part after the component.
            static const QRegularExpression entityId(QStringLiteral("^(?!.+__)(?!_)[a-z0-9_]+(?<!_)$"));
            QVERIFY2(entityId.match(c.value("default_entity_id").toString().section(u'.', 1)).hasMatch(),
                     qPrintable(it.key()));
            // A failed check in the helper ends only the helper. The loop goes on with the next
            // config, and the test is already marked failed.
            checkClasses(component, it.key(), c);
        }
        publisher.stop();
    }

    // The device classes, their units and state classes as Home Assistant
    // documents them for the classes we use; a wrong pairing makes it
    // refuse the entity or log a warning.
    static void checkClasses(const QString &component, const QString &topic, const QJsonObject &c)
    {
        // Missing keys read as empty strings, so absent and empty are treated alike below.
        const QString deviceClass = c.value("device_class").toString();
        const QString unit = c.value("unit_of_measurement").toString();
        const QString stateClass = c.value("state_class").toString();
        const auto why = [&](const char *what) {
            return qPrintable(topic + u' ' + QLatin1String(what) + u' ' + deviceClass + u'/' + unit + u'/' +
                              stateClass);
        };
        // A binary sensor may have no device class or one from the list, but never a unit or a
        // state class.
        if (component == QLatin1String("binary_sensor")) {
            const QStringList documented{"",
                                         "battery",
                                         "battery_charging",
                                         "carbon_monoxide",
                                         "cold",
                                         "connectivity",
                                         "door",
                                         "garage_door",
                                         "gas",
                                         "heat",
                                         "light",
                                         "lock",
                                         "moisture",
                                         "motion",
                                         "moving",
                                         "occupancy",
                                         "opening",
                                         "plug",
                                         "power",
                                         "presence",
                                         "problem",
                                         "running",
                                         "safety",
                                         "smoke",
                                         "sound",
                                         "tamper",
                                         "update",
                                         "vibration",
                                         "window"};
            QVERIFY2(documented.contains(deviceClass), why("device class"));
            QVERIFY2(unit.isEmpty() && stateClass.isEmpty(), why("unit or state class"));
            return;
        }
        // The units and state classes one device class allows.
        struct Rule
        {
            QStringList units;
            QStringList stateClasses;
        };
        const QStringList numeric{"measurement", "total", "total_increasing"};
        // Empty-string entries mean timestamp and enum entities must carry no unit and no state
        // class.
        const QMap<QString, Rule> rules{
            {"temperature", {{"°C", "°F", "K"}, {"measurement"}}},
            {"duration", {{"d", "h", "min", "s", "ms", "µs"}, numeric}},
            {"timestamp", {{""}, {""}}},
            {"enum", {{""}, {""}}},
            {"volume_storage", {{"L", "mL", "gal", "fl. oz.", "m³", "ft³", "CCF"}, {"measurement"}}},
        };
        // Without a device class, a state class may be absent or one of the numeric ones.
        if (deviceClass.isEmpty()) {
            QVERIFY2(stateClass.isEmpty() || numeric.contains(stateClass), why("state class"));
            return;
        }
        // Any class outside the table fails, so a new device class needs a row here. The state
        // class may be absent for every class but temperature, which needs "measurement": duration
        // in "s" without one passes, temperature in "°C" without one fails.
        QVERIFY2(rules.contains(deviceClass), why("device class not in the table"));
        QVERIFY2(rules[deviceClass].units.contains(unit), why("unit"));
        QVERIFY2(rules[deviceClass].stateClasses.contains(stateClass) ||
                     (stateClass.isEmpty() && deviceClass != QLatin1String("temperature")),
                 why("state class"));
    }

    // The whole run as entities: running, its start and length, the
    // estimates, one sensor a thermometer of the table under its name, and
    // the alarm with its text as an attribute.
    void theWholeRunArrivesAsEntities()
    {
        QTemporaryDir dir;
        const quint16 port = freePort();
        Broker broker(dir.path(), port);
        QVERIFY(broker.start());
        FakeSource source;
        MonitorSnapshot &s = source.s;
        s.running = true;
        // The start carries a +3 h offset, which the start_time payload must keep as "+03:00".
        s.startAt = QDateTime(QDate(2026, 12, 13), QTime(20, 25, 1), QTimeZone(3 * 3600));
        s.elapsed = QStringLiteral("1:02:03");
        // 1:02:03 is 3600 + 120 + 3 = 3723 s, and it is elapsedSeconds that is published.
        s.elapsedSeconds = 3723;
        s.takeoffWidth = QStringLiteral("250");
        s.estimates = {
            {QStringLiteral("spirit"), QStringLiteral("Спирт, л"), QStringLiteral("3,25")},
            {QStringLiteral("spiritTaken"), QStringLiteral("Выход, л"), QStringLiteral("0,5")},
            {QStringLiteral("spiritLeft"), QStringLiteral("Остаток спирта, л"), QStringLiteral("2,75")},
            {QStringLiteral("percentMeasured"), QString(), QStringLiteral("12,5")},
            {QStringLiteral("percentByTemp"), QString(), QString()},
            {QStringLiteral("percentByTempLow"), QString(), QStringLiteral("36,8")},
            {QStringLiteral("percentByTempHigh"), QString(), QStringLiteral("43,6")},
            {QStringLiteral("spiritByTemp"), QString(), QStringLiteral("40")}};
        s.devices = {{QStringLiteral("куб"), QStringLiteral("28241DB213B9520B"), QStringLiteral("63,5")},
                     {QStringLiteral("колонна"), QStringLiteral("2800000000000A1C"), QStringLiteral("-")}};
        s.failure = QStringLiteral("термометр «куб» не отвечает");
        MqttOptions o;
        o.broker.host = QStringLiteral("127.0.0.1");
        o.broker.port = port;
        o.name = QStringLiteral("run");
        // A 100 ms refresh lets the changes made later in the test reach the broker quickly.
        o.refreshMs = 100;
        MqttPublisher publisher(source, o);
        QVERIFY(publisher.start());
        QTRY_VERIFY_WITH_TIMEOUT(publisher.isConnected(), 15000);
        Subscriber sub(port);

        // QMap iterates in key order, not in the order listed. Each topic is awaited on its own,
        // so the order does not matter.
        const QMap<QString, QString> states{
            {"running", "ON"},
            {"elapsed", "3723"},
            {"start_time", "2026-12-13T20:25:01+03:00"},
            {"takeoff_width", "250"},
            {"spirit", "3.25"},
            {"spirit_taken", "0.5"},
            {"spirit_left", "2.75"},
            {"percent_measured", "12.5"},
            {"percent_by_temp", "None"}, // nothing shown: unknown, not 0
            {"spirit_by_temp", "40"},
            {"percent_by_temp_low", "36.8"},
            {"percent_by_temp_high", "43.6"},
            {"thermometer/28241db213b9520b", "63.5"},
            {"thermometer/2800000000000a1c", "None"},
            {"alarm", "ON"},
            {"alarm/attributes", R"({"text":"термометр «куб» не отвечает"})"},
        };
        for (auto it = states.cbegin(); it != states.cend(); ++it)
            QTRY_COMPARE_WITH_TIMEOUT(sub.payloadOf(QStringLiteral("alembix/run/") + it.key()), it.value(),
                                      15000);

        // Reads the newest config of component/key as a JSON object. Anything that is not a JSON
        // object, an empty payload included, gives an empty object.
        auto config = [&](const QString &component, const QString &key) {
            return QJsonDocument::fromJson(
                       sub.payloadOf(
                              QStringLiteral("homeassistant/%1/alembix_run/%2/config").arg(component, key))
                           .toUtf8())
                .object();
        };
        // The thermometer entity takes its name from the table and its id and topic from the
        // lower-cased ROM.
        const QJsonObject boiler = config("sensor", "thermometer_28241db213b9520b");
        QCOMPARE(boiler.value("name").toString(), QStringLiteral("куб"));
        QCOMPARE(boiler.value("unique_id").toString(),
                 QStringLiteral("alembix_run_thermometer_28241db213b9520b"));
        QCOMPARE(boiler.value("state_topic").toString(),
                 QStringLiteral("alembix/run/thermometer/28241db213b9520b"));
        QCOMPARE(boiler.value("device_class").toString(), QStringLiteral("temperature"));
        QCOMPARE(config("binary_sensor", "alarm").value("json_attributes_topic").toString(),
                 QStringLiteral("alembix/run/alarm/attributes"));
        QCOMPARE(config("sensor", "start_time").value("device_class").toString(),
                 QStringLiteral("timestamp"));
        QCOMPARE(config("sensor", "elapsed").value("unit_of_measurement").toString(), QStringLiteral("s"));
        // A rising counter is no measurement: no statistics, no row a second.
        QVERIFY(!config("sensor", "elapsed").contains("state_class"));
        QCOMPARE(config("sensor", "stage").value("device_class").toString(), QStringLiteral("enum"));
        QVERIFY(config("sensor", "stage").value("options").toArray().contains(QStringLiteral("ПРОСТОЙ")));
        // The takeoff sensor offers exactly four options.
        QCOMPARE(config("sensor", "takeoff").value("options").toArray().size(), 4);
        QCOMPARE(config("sensor", "temperature").value("suggested_display_precision").toInt(), 1);

        // Renamed, it stays the same entity; gone from the table, it leaves.
        s.devices = {{QStringLiteral("куб 2"), QStringLiteral("28241DB213B9520B"), QStringLiteral("64")}};
        s.running = false;
        s.startAt = {};
        // Negative seconds and an invalid start time stand for "none", which must be published as
        // "None".
        s.elapsedSeconds = -1;
        s.failure.clear();
        QTRY_COMPARE_WITH_TIMEOUT(config("sensor", "thermometer_28241db213b9520b").value("name").toString(),
                                  QStringLiteral("куб 2"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(config("sensor", "thermometer_2800000000000a1c").isEmpty(), 15000);
        // The topic was seen earlier, yet its newest payload is no longer a config, so the entity
        // was cleared and not just never sent.
        QVERIFY(sub.text().contains(
            QStringLiteral("homeassistant/sensor/alembix_run/thermometer_2800000000000a1c/config")));
        QCOMPARE(sub.payloadOf(QStringLiteral("alembix/run/running")), QStringLiteral("OFF"));
        QCOMPARE(sub.payloadOf(QStringLiteral("alembix/run/start_time")), QStringLiteral("None"));
        QCOMPARE(sub.payloadOf(QStringLiteral("alembix/run/elapsed")), QStringLiteral("None"));
        // With no failure, the alarm attributes keep the "text" key with an empty value.
        QCOMPARE(sub.payloadOf(QStringLiteral("alembix/run/alarm/attributes")),
                 QStringLiteral(R"({"text":""})"));
        publisher.stop();
    }

    // While the window's thread runs, each state goes out again unchanged
    // within expire_after; while it hangs nothing does, though the link and
    // "online" stay, so Home Assistant shows the sensors unavailable.
    void aHungWindowLetsTheSensorsExpire()
    {
        QTemporaryDir dir;
        const quint16 port = freePort();
        Broker broker(dir.path(), port);
        QVERIFY(broker.start());
        FakeSource source;
        source.s.boilerTemp = QStringLiteral("64,5");
        MqttOptions o;
        o.broker.host = QStringLiteral("127.0.0.1");
        o.broker.port = port;
        o.name = QStringLiteral("hang");
        o.refreshMs = 100;
        // A 2 s expire_after, so the 3 s pause below outlasts it.
        o.expireAfterS = 2;
        MqttPublisher publisher(source, o);
        QVERIFY(publisher.start());
        QTRY_VERIFY_WITH_TIMEOUT(publisher.isConnected(), 15000);
        // Each line: the time it came (seconds), the topic, the payload.
        QProcess sub;
        sub.start(QStringLiteral("/usr/bin/mosquitto_sub"),
                  {"-h", "127.0.0.1", "-p", QString::number(port), "-F", "%U %t %p", "-t",
                   "alembix/hang/temperature", "-t", "alembix/hang/status"});
        QVERIFY(sub.waitForStarted(5000));
        QByteArray seen;
        // Rereads the whole buffer on each call, so a line cut off between reads is counted once
        // it is complete. Only lines with exactly three fields, the temperature topic and the
        // payload "64.5" count. It returns their arrival times.
        auto temperatures = [&] {
            seen += sub.readAllStandardOutput();
            QList<double> at;
            for (const QByteArray &line : seen.split('\n')) {
                const QList<QByteArray> f = line.split(' ');
                if (f.size() == 3 && f[1] == "alembix/hang/temperature" && f[2] == "64.5")
                    at << f[0].toDouble();
            }
            return at;
        };
        // The same value, again and again.
        QTRY_VERIFY_WITH_TIMEOUT(temperatures().size() >= 3, 15000);
        const qsizetype before = temperatures().size();

        // While this thread sleeps, the test expects nothing to be published.
        QThread::sleep(3); // the window's thread hangs, on purpose, past expire_after
        // At least two new arrivals ensure the list holds messages both before and after the
        // pause.
        QTRY_VERIFY_WITH_TIMEOUT(temperatures().size() > before + 1, 15000);
        const QList<double> at = temperatures();
        // The longest gap between consecutive arrivals. Arrivals at 10.0, 10.1 and 13.2 give 3.1,
        // above the 2 s expiry.
        double longest = 0;
        for (qsizetype i = 1; i < at.size(); ++i)
            longest = std::max(longest, at[i] - at[i - 1]);
        QVERIFY2(longest > o.expireAfterS, qPrintable(QString::number(longest)));
        // No "offline" was sent, so only expire_after can make Home Assistant show the sensors
        // unavailable.
        QVERIFY(!seen.contains("alembix/hang/status offline"));
        QVERIFY(publisher.isConnected());
        sub.kill();
        sub.waitForFinished(5000);
        publisher.stop();
    }

    void port8883MeansTls()
    {
        FakeSource source;
        MqttOptions o;
        o.broker.host = QStringLiteral("broker.lan");
        o.broker.port = 8883;
        // Without o.tls, the port alone decides: 8883 means TLS, 1883 does not. start() is never
        // called, so the host is never contacted.
        QVERIFY(MqttPublisher(source, o).usesTls());
        o.broker.port = 1883;
        QVERIFY(!MqttPublisher(source, o).usesTls());
    }

    void credentialFileFaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("mode");
        // Octal, as file modes are: read and write for the owner only.
        const int own = 0600;
        // User on the first line, password on the second. A space inside the password is kept.
        QTest::newRow("LF") << QByteArray("u\np w\n") << true << QByteArray("u") << QByteArray("p w") << own;
        QTest::newRow("no final line end")
            << QByteArray("u\npw") << true << QByteArray("u") << QByteArray("pw") << own;
        // A file with only a user gives an empty password and is still accepted.
        QTest::newRow("user only") << QByteArray("u\n") << true << QByteArray("u") << QByteArray() << own;
        QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray() << own;
        // An empty first line means no user, which is refused even though a password follows.
        QTest::newRow("blank first line")
            << QByteArray("\npw\n") << false << QByteArray() << QByteArray() << own;
        // Read-only for the owner is accepted. Any bit for group or others, as in the three rows
        // below, is refused.
        QTest::newRow("read-only for its owner")
            << QByteArray("u\npw\n") << true << QByteArray("u") << QByteArray("pw") << 0400;
        QTest::newRow("readable by all")
            << QByteArray("u\npw\n") << false << QByteArray() << QByteArray() << 0644;
        QTest::newRow("readable by the group")
            << QByteArray("u\npw\n") << false << QByteArray() << QByteArray() << 0640;
        QTest::newRow("writable by others")
            << QByteArray("u\npw\n") << false << QByteArray() << QByteArray() << 0602;
    }

    void credentialFileFaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/c");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        // Set with chmod after writing, because a newly created file's mode follows the umask.
        // chmod returns 0 on success.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        // The result converts to bool, reports ok() and error(), and gives the user and password
        // through ->.
        const auto c = MqttPublisher::readCredentials(path);
        QCOMPARE(c.ok(), ok);
        if (!ok) {
            const QString error = c.error();
            QVERIFY(!error.isEmpty());
            // Too open a file is named with its mode and how to close it.
            if ((mode & 077) != 0) {
                QVERIFY2(error.contains(QStringLiteral("chmod 600 ") + path), qPrintable(error));
                QVERIFY2(error.contains(QString::number(mode, 8)), qPrintable(error));
            }
            return;
        }
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QCOMPARE(c->user, user);
        QCOMPARE(c->password, password);
        // A file that does not exist gives a false result.
        QVERIFY(!MqttPublisher::readCredentials(dir.path() + QStringLiteral("/missing")));
    }
};

// QTEST_MAIN supplies main(), creates the application object and runs each private slot in order.
// The .moc include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(MonitorMqttTest)
#include "monitormqtt_test.moc"
