// MQTT with a real mosquitto broker on loopback, read back with
// mosquitto_sub: Home Assistant discovery and the state topics arrive, a
// broker that stops in the middle of a run changes nothing in the run's log,
// and credentials come from their file.
#include "app/monitorfeed.h"
#include "core/regional.h"
#include "core/runlog.h"
#include "monitor/mqttpublisher.h"
#include "tests/monitor/monitorrig.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace
{
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool accepts(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(200);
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
        f.write(extra.isEmpty() ? "allow_anonymous true\n" : extra.toUtf8());
    }
    ~Broker() { stop(); }

    bool start()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), m_conf});
        if (!m_process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 50; ++i) {
            if (accepts(m_port))
                return true;
            QTest::qWait(100);
        }
        return false;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QByteArray output() { return m_process.readAll(); }

private:
    quint16 m_port;
    QString m_conf;
    QProcess m_process;
};

// mosquitto_sub on everything we publish, with -v: "topic payload" lines.
class Subscriber final
{
public:
    explicit Subscriber(quint16 port, const QStringList &auth = {})
    {
        m_process.start(QStringLiteral("/usr/bin/mosquitto_sub"),
                        QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                    QString::number(port), QStringLiteral("-v"), QStringLiteral("-t"),
                                    QStringLiteral("homeassistant/#"), QStringLiteral("-t"),
                                    QStringLiteral("alembix/#")} +
                            auth);
        m_process.waitForStarted(5000);
    }
    ~Subscriber()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString text()
    {
        m_seen += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_seen;
    }
    bool has(const QString &line) { return text().split(u'\n').contains(line); }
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

class FakeSource final : public MonitorSource
{
public:
    MonitorSnapshot snapshot() const override { return s; }
    QByteArray graphPng() const override { return {}; }
    MonitorSnapshot s;
};

QString statusLabel(MonitorRig &rig)
{
    auto *label = rig.form->findChild<QLabel *>(QStringLiteral("MqttStatus"));
    return label ? label->text() : QStringLiteral("<none>");
}

// The log's lines without their date and time.
QStringList logTexts(const QString &path)
{
    QStringList out;
    for (const QString &line : MonitorFeed::logTail(path, 100000))
        out << line.section(u' ', 2);
    return out;
}
} // namespace

class MonitorMqttTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia)); }

    void discoveryAndStateArrive()
    {
        QTemporaryDir dir;
        const quint16 port = freePort();
        Broker broker(dir.path(), port);
        QVERIFY(broker.start());

        MonitorWiring::Options watching;
        watching.mqtt = QStringLiteral("127.0.0.1:%1").arg(port);
        MonitorRig rig(dir.path() + QStringLiteral("/home"), watching);
        QVERIFY(rig.monitor->mqtt());
        QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->mqtt()->isConnected(), 15000);
        QVERIFY(statusLabel(rig).contains(QStringLiteral("связь с брокером")));
        QVERIFY(!statusLabel(rig).contains(QStringLiteral("нет связи")));

        rig.start();
        rig.runTo(3);
        // A subscriber that comes later still gets the retained discovery.
        Subscriber sub(port);
        const QString base = rig.monitor->mqtt()->topicBase();
        const QString id = QStringLiteral("alembix_") + base.section(u'/', 1);
        const QString config = QStringLiteral("homeassistant/sensor/%1/temperature/config").arg(id);
        QTRY_VERIFY_WITH_TIMEOUT(!sub.payloadOf(config).isEmpty(), 15000);
        const QJsonObject c = QJsonDocument::fromJson(sub.payloadOf(config).toUtf8()).object();
        QCOMPARE(c.value("state_topic").toString(), base + QStringLiteral("/temperature"));
        QCOMPARE(c.value("device_class").toString(), QStringLiteral("temperature"));
        QCOMPARE(c.value("availability_topic").toString(), base + QStringLiteral("/status"));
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
        QCOMPARE(sub.payloadOf(base + QStringLiteral("/status")), QStringLiteral("online"));
        QCOMPARE(sub.payloadOf(base + QStringLiteral("/question_open")), QStringLiteral("OFF"));
        QCOMPARE(sub.payloadOf(base + QStringLiteral("/alarm")), QStringLiteral("OFF"));

        // A change on the bus reaches the topic.
        rig.bus->setFixedTemperature(0, 41.5);
        rig.runTo(rig.form->history().tickCount() + 3);
        QTRY_COMPARE_WITH_TIMEOUT(sub.payloadOf(base + QStringLiteral("/temperature")),
                                  QStringLiteral("41.5"), 15000);
    }

    void aBrokerThatStopsChangesNothingInTheLog()
    {
        QTemporaryDir dir;
        const quint16 port = freePort();
        constexpr int ticks = 30;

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
                broker.stop();
                QTRY_VERIFY_WITH_TIMEOUT(!rig.monitor->mqtt()->isConnected(), 15000);
                statusWhileDown = statusLabel(rig);
            }
            rig.runTo(ticks);
            if (stopBroker) {
                // It comes back by itself once the broker does.
                QVERIFY(broker.start());
                QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->mqtt()->isConnected(), 30000);
                rig.runTo(ticks + 5);
            } else {
                rig.runTo(ticks + 5);
            }
            log = logTexts(rig.form->runLog().path());
        };

        QString down;
        QStringList steady;
        QStringList stopped;
        runOnce(dir.path() + QStringLiteral("/steady"), false, down, steady);
        if (QTest::currentTestFailed())
            return;
        runOnce(dir.path() + QStringLiteral("/stopped"), true, down, stopped);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(steady.size() > ticks, qPrintable(steady.join(u'\n')));
        QCOMPARE(stopped, steady);
        QVERIFY2(down.contains(QStringLiteral("нет связи")), qPrintable(down));
    }

    void credentialsComeFromTheirFile_data()
    {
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
        QFile f(credentials);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("still\r\n" + password.toUtf8() + "\r\n");
        f.close();

        FakeSource source;
        source.s.boilerTemp = QStringLiteral("78,4");
        MqttOptions o;
        o.broker.host = QStringLiteral("127.0.0.1");
        o.broker.port = port;
        o.credentialsFile = credentials;
        o.hostName = QStringLiteral("Test Host");
        MqttPublisher publisher(source, o);
        QString error;
        QVERIFY2(publisher.start(&error), qPrintable(error));
        QCOMPARE(publisher.topicBase(), QStringLiteral("alembix/test_host"));
        if (connects) {
            QTRY_VERIFY_WITH_TIMEOUT(publisher.isConnected(), 15000);
            Subscriber sub(port, {QStringLiteral("-u"), QStringLiteral("still"), QStringLiteral("-P"),
                                  QStringLiteral("s3cret pass")});
            QTRY_COMPARE_WITH_TIMEOUT(sub.payloadOf(QStringLiteral("alembix/test_host/temperature")),
                                      QStringLiteral("78.4"), 15000);
        } else {
            QTest::qWait(2000);
            QVERIFY(!publisher.isConnected());
        }
        QVERIFY(!publisher.statusText().contains(password));
        publisher.stop();
        broker.stop();
        QVERIFY(!broker.output().contains(password.toUtf8()));
    }

    void tlsChecksTheBroker_data()
    {
        QTest::addColumn<QString>("serverNames"); // subjectAltName of the broker's certificate
        QTest::addColumn<bool>("trustedCa");
        QTest::addColumn<bool>("connects");
        QTest::newRow("our CA, our name") << "IP:127.0.0.1,DNS:localhost" << true << true;
        QTest::newRow("another CA") << "IP:127.0.0.1,DNS:localhost" << false << false;
        QTest::newRow("our CA, another name") << "DNS:broker.example" << true << false;
    }

    void tlsChecksTheBroker()
    {
        QFETCH(QString, serverNames);
        QFETCH(bool, trustedCa);
        QFETCH(bool, connects);
        QTemporaryDir dir;
        const QString d = dir.path() + u'/';
        auto openssl = [&](const QStringList &args) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("openssl"), args);
            return p.waitForFinished(60000) && p.exitCode() == 0;
        };
        auto makeCa = [&](const QString &name) {
            return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                            "/CN=" + name, "-keyout", d + name + ".key", "-out", d + name + ".pem"});
        };
        QVERIFY(makeCa(QStringLiteral("ca")));
        QVERIFY(makeCa(QStringLiteral("otherca")));
        QVERIFY(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=broker", "-keyout",
                         d + "server.key", "-out", d + "server.csr"}));
        QFile ext(d + "ext.cnf");
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("subjectAltName=" + serverNames.toLatin1() + "\n");
        ext.close();
        QVERIFY(
            openssl({"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
                     "-CAcreateserial", "-days", "2", "-extfile", d + "ext.cnf", "-out", d + "server.pem"}));

        const quint16 port = freePort();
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
        o.caFile = d + (trustedCa ? "ca.pem" : "otherca.pem");
        o.hostName = QStringLiteral("tls");
        MqttPublisher publisher(source, o);
        QVERIFY(publisher.usesTls());
        QString error;
        QVERIFY2(publisher.start(&error), qPrintable(error));
        if (connects) {
            QTRY_VERIFY_WITH_TIMEOUT(publisher.isConnected(), 15000);
        } else {
            QTest::qWait(2500);
            QVERIFY(!publisher.isConnected());
        }
        publisher.stop();
    }

    void port8883MeansTls()
    {
        FakeSource source;
        MqttOptions o;
        o.broker.host = QStringLiteral("broker.lan");
        o.broker.port = 8883;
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
        QTest::newRow("LF") << QByteArray("u\np w\n") << true << QByteArray("u") << QByteArray("p w");
        QTest::newRow("no final line end")
            << QByteArray("u\npw") << true << QByteArray("u") << QByteArray("pw");
        QTest::newRow("user only") << QByteArray("u\n") << true << QByteArray("u") << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray();
        QTest::newRow("blank first line") << QByteArray("\npw\n") << false << QByteArray() << QByteArray();
    }

    void credentialFileFaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/c");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QString error;
        const auto c = MqttPublisher::readCredentials(path, &error);
        QCOMPARE(c.has_value(), ok);
        if (!ok) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QCOMPARE(c->user, user);
        QCOMPARE(c->password, password);
        QVERIFY(!MqttPublisher::readCredentials(dir.path() + QStringLiteral("/missing"), &error));
    }
};

QTEST_MAIN(MonitorMqttTest)
#include "monitormqtt_test.moc"
