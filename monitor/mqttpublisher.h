// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "monitor/listenaddress.h"
#include "monitor/monitorsnapshot.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class QTimer;
struct mosquitto;

struct MqttOptions
{
    BrokerAddress broker;
    bool tls = false;        // --mqtt-tls; port 8883 implies it
    QString caFile;          // --mqtt-ca; empty: the system's trust store
    QString credentialsFile; // --mqtt-credentials; empty: anonymous
    QString name;            // the still's name (Name of Main, --name); empty: this machine's host name
    QString instance;        // tells this instance from others on the host; empty: the home folder
    QUrl pageUrl;            // the status page without its token, for Home Assistant's device link
    int refreshMs = 1000;    // how often the state is looked at
    int expireAfterS = 15;   // Home Assistant marks a sensor unavailable after this long without news
};

// Publishes the run's state to an MQTT broker through libmosquitto, with
// Home Assistant discovery. The network work runs on a thread of its own: a
// broker that is slow, down or gone never holds the GUI thread, and the
// client reconnects in the background. Read-only: it listens only to its own
// retained topics (who holds its name, what it published before) and to
// Home Assistant's announcements.
class MqttPublisher final : public QObject
{
    Q_OBJECT

public:
    struct Credentials
    {
        QByteArray user;
        QByteArray password;
    };

    MqttPublisher(MonitorSource &source, MqttOptions options, QObject *parent = nullptr);
    ~MqttPublisher() override;

    // Sets the client up and starts connecting. A Russian message when the
    // options cannot work (unreadable credentials, a CA
    // file that is missing); a broker that does not answer is no error.
    Result<void> start();
    void stop();

    // Connected, and holding its name.
    bool isConnected() const { return m_connected; }
    // "alembix/<name>"
    QString topicBase() const { return m_base; }
    // "alembix_<name>_<hash of the instance>": a broker throws off a client
    // whose id another takes, so each instance has its own.
    QString clientId() const { return m_clientId; }
    // Another running instance holds this name: nothing is published.
    bool nameTaken() const { return m_nameTaken; }
    bool usesTls() const;
    // "MQTT: связь с брокером host:port" or "MQTT: нет связи …" with the
    // reason when one is known.
    QString statusText() const;
    // Why the link is down: the broker's refusal, the TLS error, a lost
    // link; empty while connected or before anything is known.
    QString failure() const { return m_failure; }

    // The file's first line is the user, its second the password, each
    // without its line end.
    static Result<Credentials> readCredentials(const QString &path);
    // Lower case letters, digits, '-' and '_' only, for topic and id use;
    // Cyrillic is written in Latin letters.
    static QString topicSafe(const QString &name);
    // The part of an entity id Home Assistant accepts: [a-z0-9_], no '_'
    // at either end nor two together; empty when nothing is left.
    static QString objectId(const QString &name);

    // Publishes what changed since the last look; everything after a
    // (re)connection.
    void refresh();

    // Home Assistant's event entities, for automations that notify a phone.
    // A waiting question is seen by refresh(); the bus's events are told.
    enum class Event { QuestionWaiting, ThermometerLost, ValveNotAnswering };
    void announce(Event event, const QString &text);

signals:
    void connectedChanged(bool connected);
    // statusText() changed: the link or its failure.
    void statusChanged();

private:
    void runLoop();
    Result<void> connectWith();
    void retryCredentials();
    void onMessage(const QString &topic, const QByteArray &payload);
    void holdName();
    void onConnected(int rc);
    void onDisconnected(int rc);
    void onLibraryLog(int level, const QString &text);
    void setFailure(const QString &why);
    void publish(const QString &subtopic, const QByteArray &payload, bool retain = true);
    void publishDiscovery();
    void publishThermometers(const MonitorSnapshot &s);
    // The fields every entity's discovery message has.
    QJsonObject entityConfig(const QString &component, const QString &key, const QString &name) const;
    // An empty config takes the entity away.
    void publishConfig(const QString &component, const QString &key, const QJsonObject &config);

    MonitorSource &m_source;
    MqttOptions m_options;
    QString m_base;
    QString m_id;
    QString m_clientId;
    mosquitto *m_mosq = nullptr;
    std::thread m_loop;
    std::mutex m_quitMutex;
    std::condition_variable m_quitWake;
    std::atomic<bool> m_quit{false};
    std::atomic<int> m_backoffS{1};
    std::atomic<bool> m_linkUp{false};
    QTimer *m_credentialsRetry = nullptr; // looks at a credentials file until its mode is mended
    bool m_holding = false;               // the name is ours: publishing
    bool m_nameTaken = false;
    QByteArray m_seenStatus;         // the retained status of this name
    QByteArray m_seenHolder;         // and who holds it
    QSet<QString> m_retainedConfigs; // discovery topics of this still found on the broker
    QString m_instanceId;
    bool m_questionWaiting = false;
    bool m_connected = false;
    QTimer *m_timer = nullptr;
    QHash<QString, QByteArray> m_published;
    QHash<QString, QString> m_thermometers; // their discovery keys and names, as published
    QElapsedTimer m_sinceHeartbeat;
    QString m_failure;
    QString m_printedFailure;
    bool m_attemptFresh = true; // no failure noted yet for this attempt
};
