// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "monitor/mqttpublisher.h"

#include "core/apppaths.h"
#include "monitor/monitorlog.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>

#include <mosquitto.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace
{
void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

QByteArray onOff(bool on)
{
    return on ? QByteArrayLiteral("ON") : QByteArrayLiteral("OFF");
}

// "78,4°C" as the window shows it becomes "78.4"; no number gives empty.
QByteArray number(const QString &text)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*(-?\\d+(?:[.,]\\d+)?)"));
    const QRegularExpressionMatch m = leading.match(text);
    // A span ("37–44") is no one number; its ends go out on their own.
    if (!m.hasMatch() || text.mid(m.capturedEnd(1)).trimmed().startsWith(u'–'))
        return {};
    QString t = m.captured(1);
    t.replace(u',', u'.');
    return t.toUtf8();
}
// The broker's CONNACK return code (MQTT 3.1.1) in words.
QString connackReason(int rc)
{
    switch (rc) {
    case 1:
        return QStringLiteral("брокер не принимает MQTT 3.1.1");
    case 2:
        return QStringLiteral("брокер отверг имя клиента");
    case 3:
        return QStringLiteral("брокер сейчас не принимает клиентов");
    case 4:
        return QStringLiteral("брокер отверг имя пользователя или пароль");
    case 5:
        return QStringLiteral("нет доступа: брокер не принял имя пользователя или пароль");
    default:
        return QStringLiteral("брокер отказал: %1").arg(QString::fromUtf8(mosquitto_connack_string(rc)));
    }
}

// libmosquitto's error lines (TLS ones above all) in words.
QString libraryError(const QString &text)
{
    if (text.contains(QLatin1String("host name verification failed")))
        return QStringLiteral("имя брокера не совпадает с его сертификатом (TLS)");
    if (text.contains(QLatin1String("certificate verify failed")))
        return QStringLiteral(
            "сертификат брокера не подписан доверенным центром (TLS: certificate verify failed)");
    QString t = text;
    if (t.startsWith(QLatin1String("Error: ")))
        t = t.mid(7);
    return QStringLiteral("ошибка связи: %1").arg(t.trimmed());
}

// Russian letters in Latin ones, as Home Assistant's own names come out of
// Cyrillic; anything else stays as it is.
QString latin(const QString &text)
{
    static const char *const table[] = {"a",  "b",  "v",  "g",    "d", "e", "zh", "z", "i",  "i", "k",
                                        "l",  "m",  "n",  "o",    "p", "r", "s",  "t", "u",  "f", "kh",
                                        "ts", "ch", "sh", "shch", "",  "y", "",   "e", "iu", "ia"};
    QString out;
    for (const QChar c : text.toLower()) {
        if (c >= u'а' && c <= u'я')
            out += QLatin1String(table[c.unicode() - u'а']);
        else if (c == u'ё')
            out += QLatin1String("io");
        else
            out += c;
    }
    return out;
}

const QString kHolder = QStringLiteral("holder");
const QString kProbe = QStringLiteral("probe/");
} // namespace

MqttPublisher::MqttPublisher(MonitorSource &source, MqttOptions options, QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_options(std::move(options))
{
    if (m_options.name.trimmed().isEmpty())
        m_options.name = QSysInfo::machineHostName();
    const QString name = topicSafe(m_options.name.trimmed());
    m_base = QStringLiteral("alembix/") + (name.isEmpty() ? QStringLiteral("alembix") : name);
    m_id = QStringLiteral("alembix_") + (name.isEmpty() ? QStringLiteral("alembix") : name);
    const QString instance =
        m_options.instance.isEmpty() ? QDir(AppPaths::home()).absolutePath() : m_options.instance;
    m_instanceId = QString::fromLatin1(
        QCryptographicHash::hash(instance.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    m_clientId = m_id + u'_' + m_instanceId;
}

MqttPublisher::~MqttPublisher()
{
    stop();
}

QString MqttPublisher::topicSafe(const QString &name)
{
    QString out;
    for (const QChar c : latin(name)) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_')
            out += c;
        else
            out += u'_';
    }
    return out;
}

QString MqttPublisher::objectId(const QString &name)
{
    QString out;
    for (const QChar c : latin(name)) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
        if (kept)
            out += c;
        else if (!out.isEmpty() && !out.endsWith(u'_'))
            out += u'_';
    }
    if (out.endsWith(u'_'))
        out.chop(1);
    return out;
}

Result<MqttPublisher::Credentials> MqttPublisher::readCredentials(const QString &path)
{
    QFile f(path);
    // Unbuffered: no copy of the password stays in QFile's buffer.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return Result<Credentials>::failure(
            QStringLiteral("Файл учётных данных MQTT %1 не читается: %2").arg(path, f.errorString()));
    }
    // As ssh with a private key: a password others may read is refused.
    struct stat st
    {
    };
    if (::fstat(f.handle(), &st) != 0 || (st.st_mode & 077) != 0) {
        return Result<Credentials>::failure(
            QStringLiteral("Файл учётных данных MQTT %1 доступен не только владельцу (права %2); "
                           "закройте его: chmod 600 %1")
                .arg(path)
                .arg(QString::number(st.st_mode & 0777, 8).rightJustified(4, u'0')));
    }
    QByteArray all = f.read(64 * 1024);
    QList<QByteArray> lines = all.split('\n');
    for (QByteArray &l : lines) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    Result<Credentials> out = Result<Credentials>::failure(
        QStringLiteral("В файле учётных данных MQTT %1 нет имени пользователя в первой строке").arg(path));
    if (!lines.isEmpty() && !lines[0].isEmpty()) {
        Credentials c;
        c.user = lines[0];
        // A copy of its own, so that the caller's wipe reaches the only one.
        if (lines.size() > 1)
            c.password = QByteArray(lines[1].constData(), lines[1].size());
        out = std::move(c);
    }
    // The rest of what was read goes before it is freed.
    all.fill('\0');
    for (QByteArray &l : lines)
        l.fill('\0');
    return out;
}

bool MqttPublisher::usesTls() const
{
    return m_options.tls || m_options.broker.port == 8883;
}

QString MqttPublisher::statusText() const
{
    const QString where = QStringLiteral("%1:%2").arg(m_options.broker.host).arg(m_options.broker.port);
    if (m_connected)
        return QStringLiteral("MQTT: связь с брокером %1").arg(where);
    if (m_failure.isEmpty())
        return QStringLiteral("MQTT: нет связи с брокером %1").arg(where);
    return QStringLiteral("MQTT: нет связи с брокером %1: %2").arg(where, m_failure);
}

Result<void> MqttPublisher::start()
{
    stop();
    initLibrary();
    m_nameTaken = false;
    if (!m_options.credentialsFile.isEmpty()) {
        auto read = readCredentials(m_options.credentialsFile);
        if (!read) {
            // A file others may read is looked at again until its mode is
            // mended; any other fault stops here.
            QFileInfo info(m_options.credentialsFile);
            if (!info.isReadable() ||
                (info.permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther)) == 0)
                return Result<void>::failure(read.error());
            setFailure(read.error());
            m_credentialsRetry = new QTimer(this);
            m_credentialsRetry->setInterval(1000);
            connect(m_credentialsRetry, &QTimer::timeout, this, &MqttPublisher::retryCredentials);
            m_credentialsRetry->start();
            return {};
        }
    }
    return connectWith();
}

void MqttPublisher::retryCredentials()
{
    if (const auto read = readCredentials(m_options.credentialsFile); !read) {
        setFailure(read.error());
        return;
    }
    delete m_credentialsRetry;
    m_credentialsRetry = nullptr;
    m_failure.clear();
    if (const auto started = connectWith(); !started)
        setFailure(started.error());
    emit statusChanged();
}

Result<void> MqttPublisher::connectWith()
{
    auto fail = [&](const QString &why) {
        if (m_mosq) {
            mosquitto_destroy(m_mosq);
            m_mosq = nullptr;
        }
        return Result<void>::failure(why);
    };

    std::optional<Credentials> credentials;
    if (!m_options.credentialsFile.isEmpty()) {
        auto read = readCredentials(m_options.credentialsFile);
        if (!read)
            return fail(read.error());
        credentials = std::move(*read);
    }

    m_mosq = mosquitto_new(m_clientId.toUtf8().constData(), true, this);
    if (!m_mosq)
        return fail(QStringLiteral("MQTT: не удалось создать клиента"));
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Our own thread runs the loop; publishing from this one wakes it.
    mosquitto_threaded_set(m_mosq, true);
    if (credentials) {
        const int rc = mosquitto_username_pw_set(
            m_mosq, credentials->user.constData(),
            credentials->password.isEmpty() ? nullptr : credentials->password.constData());
        // The password is not kept past this call on our side.
        credentials->password.fill('\0');
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(QStringLiteral("MQTT: учётные данные не приняты"));
    }
    if (usesTls()) {
        int rc = MOSQ_ERR_SUCCESS;
        if (!m_options.caFile.isEmpty()) {
            if (!QFileInfo(m_options.caFile).isReadable())
                return fail(QStringLiteral("MQTT: файл сертификатов %1 не читается").arg(m_options.caFile));
            rc = mosquitto_tls_set(m_mosq, QFile::encodeName(m_options.caFile).constData(), nullptr, nullptr,
                                   nullptr, nullptr);
        } else {
            rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        }
        // The broker's certificate and name are always checked.
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(m_mosq, 1, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(m_mosq, false);
        if (rc != MOSQ_ERR_SUCCESS)
            return fail(
                QStringLiteral("MQTT: TLS не настроен: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
    }
    const QByteArray offline = "offline";
    mosquitto_will_set(m_mosq, (m_base + QStringLiteral("/status")).toUtf8().constData(), int(offline.size()),
                       offline.constData(), 1, true);

    mosquitto_connect_callback_set(m_mosq, [](mosquitto *, void *self, int rc) {
        auto *p = static_cast<MqttPublisher *>(self);
        p->m_linkUp = rc == 0;
        if (rc == 0)
            p->m_backoffS = 1;
        QMetaObject::invokeMethod(
            p, [p, rc] { p->onConnected(rc); }, Qt::QueuedConnection);
    });
    mosquitto_disconnect_callback_set(m_mosq, [](mosquitto *, void *self, int rc) {
        auto *p = static_cast<MqttPublisher *>(self);
        p->m_linkUp = false;
        QMetaObject::invokeMethod(
            p, [p, rc] { p->onDisconnected(rc); }, Qt::QueuedConnection);
    });
    mosquitto_message_callback_set(m_mosq, [](mosquitto *, void *self, const mosquitto_message *m) {
        auto *p = static_cast<MqttPublisher *>(self);
        QMetaObject::invokeMethod(
            p,
            [p, topic = QString::fromUtf8(m->topic),
             payload = QByteArray(static_cast<const char *>(m->payload), m->payloadlen)] {
                p->onMessage(topic, payload);
            },
            Qt::QueuedConnection);
    });
    // TLS failures reach us only as the library's log lines.
    mosquitto_log_callback_set(m_mosq, [](mosquitto *, void *self, int level, const char *line) {
        const bool attempt = level == MOSQ_LOG_DEBUG && std::strstr(line, "sending CONNECT");
        if (level != MOSQ_LOG_ERR && !attempt)
            return;
        auto *p = static_cast<MqttPublisher *>(self);
        QMetaObject::invokeMethod(
            p, [p, level, text = QString::fromUtf8(line)] { p->onLibraryLog(level, text); },
            Qt::QueuedConnection);
    });
    m_failure.clear();
    m_attemptFresh = true;

    // The loop thread retries a connection that fails now, in the background.
    const int rc = mosquitto_connect_async(m_mosq, m_options.broker.host.toUtf8().constData(),
                                           m_options.broker.port, 30);
    if (rc == MOSQ_ERR_ERRNO)
        setFailure(QStringLiteral("брокер не отвечает: %1").arg(qt_error_string(errno)));
    else if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_TLS) // a TLS error comes through the log
        setFailure(QString::fromUtf8(mosquitto_strerror(rc)));
    m_quit = false;
    m_backoffS = 1;
    m_loop = std::thread([this] { runLoop(); });

    m_timer = new QTimer(this);
    m_timer->setInterval(m_options.refreshMs);
    connect(m_timer, &QTimer::timeout, this, &MqttPublisher::refresh);
    m_timer->start();
    return {};
}

// The network's thread. It is never cancelled: stop() asks it to end, and
// each wait here is short or wakes on that request, so it always leaves
// between two callbacks, never inside one.
void MqttPublisher::runLoop()
{
    while (!m_quit) {
        const int rc = mosquitto_loop(m_mosq, 100, 1);
        if (rc == MOSQ_ERR_SUCCESS)
            continue;
        // A refused or unreachable broker says why; it is more than a closed link.
        if (rc == MOSQ_ERR_ERRNO && errno != 0) {
            const QString why = qt_error_string(errno);
            QMetaObject::invokeMethod(
                this, [this, why] { setFailure(QStringLiteral("брокер не отвечает: %1").arg(why)); },
                Qt::QueuedConnection);
        }
        // No link: wait (1, 2, 4 … 10 s), then try again without blocking.
        const int wait = m_backoffS;
        m_backoffS = std::min(10, wait * 2);
        std::unique_lock lock(m_quitMutex);
        if (m_quitWake.wait_for(lock, std::chrono::seconds(wait), [this] { return m_quit.load(); }))
            break;
        lock.unlock();
        mosquitto_reconnect_async(m_mosq);
    }
    // What stop() queued ("offline", DISCONNECT) goes out while the link
    // lasts, for two seconds at most.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end && mosquitto_loop(m_mosq, 100, 1) == MOSQ_ERR_SUCCESS) {
    }
}

void MqttPublisher::stop()
{
    delete m_timer;
    m_timer = nullptr;
    delete m_credentialsRetry;
    m_credentialsRetry = nullptr;
    if (!m_mosq)
        return;
    if (m_loop.joinable()) {
        // A refused instance never says "offline" for the one that holds the name.
        if (m_linkUp && m_holding) {
            const QByteArray offline = "offline";
            mosquitto_publish(m_mosq, nullptr, (m_base + QStringLiteral("/status")).toUtf8().constData(),
                              int(offline.size()), offline.constData(), 1, true);
        }
        mosquitto_disconnect(m_mosq);
        {
            std::lock_guard lock(m_quitMutex);
            m_quit = true;
        }
        m_quitWake.notify_all();
        m_loop.join();
    }
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    m_linkUp = false;
    m_holding = false;
    if (m_connected) {
        m_connected = false;
        emit connectedChanged(false);
    }
}

void MqttPublisher::onConnected(int rc)
{
    if (!m_mosq)
        return;
    if (rc != 0) {
        setFailure(connackReason(rc));
        m_attemptFresh = false;
        onDisconnected(MOSQ_ERR_CONN_REFUSED);
        return;
    }
    m_failure.clear();
    m_published.clear();
    m_holding = false;
    m_seenStatus.clear();
    m_seenHolder.clear();
    m_retainedConfigs.clear();
    // Before anything is published: who holds this name, and what this
    // still left in Home Assistant before. The probe comes back after the
    // retained messages the broker sends for these subscriptions.
    for (const QString &topic : {m_base + QStringLiteral("/status"), m_base + u'/' + kHolder,
                                 QStringLiteral("homeassistant/+/%1/+/config").arg(m_id),
                                 QStringLiteral("homeassistant/status"), m_base + u'/' + kProbe + m_clientId})
        mosquitto_subscribe(m_mosq, nullptr, topic.toUtf8().constData(), 1);
    const QByteArray probe = m_clientId.toUtf8();
    mosquitto_publish(m_mosq, nullptr, (m_base + u'/' + kProbe + m_clientId).toUtf8().constData(),
                      int(probe.size()), probe.constData(), 1, false);
    emit statusChanged();
}

void MqttPublisher::onMessage(const QString &topic, const QByteArray &payload)
{
    if (!m_mosq || m_nameTaken)
        return;
    if (topic == m_base + QStringLiteral("/status")) {
        m_seenStatus = payload;
        // Another's last will, or one that quit, said "offline" over us.
        if (m_holding && payload != "online") {
            m_published.remove(topic);
            publish(QStringLiteral("status"), "online");
        }
    } else if (topic == m_base + u'/' + kHolder) {
        m_seenHolder = payload;
    } else if (topic == QLatin1String("homeassistant/status")) {
        // Home Assistant started again: it is told everything afresh.
        if (m_holding && payload == "online") {
            m_published.removeIf(
                [](const auto &it) { return it.key().startsWith(QLatin1String("homeassistant/")); });
            publishDiscovery();
            refresh();
        }
    } else if (topic.startsWith(QLatin1String("homeassistant/"))) {
        if (!payload.isEmpty())
            m_retainedConfigs.insert(topic);
    } else if (topic == m_base + u'/' + kProbe + m_clientId && !m_holding) {
        holdName();
    }
}

void MqttPublisher::holdName()
{
    const QJsonObject holder = QJsonDocument::fromJson(m_seenHolder).object();
    const QString instance = holder.value(QStringLiteral("instance")).toString();
    if (m_seenStatus == "online" && !instance.isEmpty() && instance != m_instanceId) {
        m_nameTaken = true;
        setFailure(QStringLiteral("имя «%1» уже занято другой копией Alembix (на %2); задайте этой другое: "
                                  "ключ Name в разделе Main или --name")
                       .arg(m_options.name, holder.value(QStringLiteral("host")).toString()));
        // A clean goodbye: no last will that would say "offline" for the other.
        mosquitto_disconnect(m_mosq);
        {
            std::lock_guard lock(m_quitMutex);
            m_quit = true;
        }
        m_quitWake.notify_all();
        delete m_timer;
        m_timer = nullptr;
        return;
    }
    m_holding = true;
    publish(kHolder,
            QJsonDocument(QJsonObject{{"instance", m_instanceId}, {"host", QSysInfo::machineHostName()}})
                .toJson(QJsonDocument::Compact));
    publish(QStringLiteral("status"), "online");
    publishDiscovery();
    // Thermometers this still published before and has no more go: they
    // are taken as published, and refresh() clears those not in the table.
    const QString thermometers = QStringLiteral("homeassistant/sensor/%1/thermometer_").arg(m_id);
    for (const QString &topic : std::as_const(m_retainedConfigs)) {
        if (topic.startsWith(thermometers) && topic.endsWith(QLatin1String("/config")))
            m_thermometers.insert(topic.section(u'/', 3, 3), {});
    }
    m_sinceHeartbeat.invalidate();
    refresh();
    if (!m_connected) {
        m_connected = true;
        emit connectedChanged(true);
    }
    emit statusChanged();
}

void MqttPublisher::onDisconnected(int rc)
{
    // 0: we asked; a refusal has its reason already.
    if (rc != 0 && rc != MOSQ_ERR_CONN_REFUSED && m_attemptFresh) {
        setFailure(m_connected ? QStringLiteral("связь с брокером потеряна")
                               : QStringLiteral("брокер закрыл соединение до ответа (нужен ли TLS?)"));
        m_attemptFresh = false;
    }
    m_holding = false;
    if (m_connected) {
        m_connected = false;
        emit connectedChanged(false);
        emit statusChanged();
    }
}

void MqttPublisher::onLibraryLog(int level, const QString &text)
{
    if (level != MOSQ_LOG_ERR) {
        m_attemptFresh = true; // a new attempt begins
        return;
    }
    // The first error of an attempt says most; what follows is its echo.
    if (!m_attemptFresh)
        return;
    m_attemptFresh = false;
    setFailure(libraryError(text));
}

void MqttPublisher::setFailure(const QString &why)
{
    if (why == m_failure)
        return;
    m_failure = why;
    // Once on stderr, not at every retry.
    if (why != m_printedFailure) {
        m_printedFailure = why;
        qCWarning(lcMonitor).noquote() << QStringLiteral("MQTT %1:%2: %3")
                                              .arg(m_options.broker.host)
                                              .arg(m_options.broker.port)
                                              .arg(why);
    }
    emit statusChanged();
}

void MqttPublisher::publish(const QString &subtopic, const QByteArray &payload, bool retain)
{
    if (!m_mosq || !m_linkUp)
        return;
    const QString topic =
        subtopic.startsWith(QStringLiteral("homeassistant/")) ? subtopic : m_base + u'/' + subtopic;
    const auto it = m_published.constFind(topic);
    if (it != m_published.constEnd() && it.value() == payload)
        return;
    const int rc = mosquitto_publish(m_mosq, nullptr, topic.toUtf8().constData(), int(payload.size()),
                                     payload.constData(), 0, retain);
    if (rc == MOSQ_ERR_SUCCESS)
        m_published.insert(topic, payload);
}

namespace
{
// One Home Assistant entity: its component, key (topic and id), name and,
// where Home Assistant has them, its device class, unit and state class.
struct Entity
{
    const char *component;
    const char *key;
    const char *name;
    const char *deviceClass = nullptr;
    const char *unit = nullptr;
    const char *stateClass = nullptr;
    int precision = -1;       // suggested_display_precision; -1: none
    QStringList options = {}; // the values of an enum
};

// The estimates of the window, by their snapshot key.
struct Estimate
{
    const char *field;
    Entity entity;
};

constexpr const char *kMeasurement = "measurement";

const Entity kEntities[] = {
    {"sensor", "temperature", "Температура в кубе", "temperature", "°C", kMeasurement, 1},
    {"sensor",
     "stage",
     "Стадия",
     "enum",
     nullptr,
     nullptr,
     -1,
     {QStringLiteral("ПРОСТОЙ"), QStringLiteral("НАГРЕВ"), QStringLiteral("НАГРЕВ + РАЗГОН")}},
    {"sensor", "heaters", "Шаги тена", nullptr, nullptr, kMeasurement},
    {"binary_sensor", "heater1", "Тен 1 (ректификация)", "power"},
    {"binary_sensor", "heater2", "Тен 2 (разгон)", "power"},
    {"sensor",
     "takeoff",
     "Отбор",
     "enum",
     nullptr,
     nullptr,
     -1,
     {QStringLiteral("выключено"), QStringLiteral("головы"), QStringLiteral("тело"),
      QStringLiteral("тело-авто")}},
    {"sensor", "takeoff_width", "Ширина импульса отбора", "duration", "ms", kMeasurement},
    {"binary_sensor", "question_open", "Ждёт ответа", "problem"},
    {"sensor", "question", "Вопрос"},
    {"binary_sensor", "alarm", "Авария", "problem"},
    {"sensor", "alarm_text", "Текст аварии"},
    {"binary_sensor", "running", "Перегонка идёт", "running"},
    // No state class: a counter that rises by the second has no statistics
    // worth a recorder row a second; it goes out with the heartbeat.
    {"sensor", "elapsed", "Время перегонки", "duration", "s"},
    {"sensor", "start_time", "Начало перегонки", "timestamp"},
};

const Estimate kEstimates[] = {
    {"spirit", {"sensor", "spirit", "Спирт в кубе", "volume_storage", "L", kMeasurement}},
    {"spiritTaken", {"sensor", "spirit_taken", "Спирт отобран", "volume_storage", "L", kMeasurement}},
    {"spiritLeft", {"sensor", "spirit_left", "Спирт остался", "volume_storage", "L", kMeasurement}},
    {"percentMeasured",
     {"sensor", "percent_measured", "Крепость в кубе, измерено", nullptr, "%", kMeasurement, 1}},
    {"percentByTemp",
     {"sensor", "percent_by_temp", "Крепость в кубе, по температуре", nullptr, "%", kMeasurement, 1}},
    {"percentByTempLow",
     {"sensor", "percent_by_temp_low", "Крепость в кубе по температуре, не меньше", nullptr, "%",
      kMeasurement, 1}},
    {"percentByTempHigh",
     {"sensor", "percent_by_temp_high", "Крепость в кубе по температуре, не больше", nullptr, "%",
      kMeasurement, 1}},
    {"spiritByTemp", {"sensor", "spirit_by_temp", "Спирт по температуре", nullptr, "%", kMeasurement, 1}},
};

struct EventEntity
{
    MqttPublisher::Event event;
    const char *key; // its topic under event/ and its event type
    const char *name;
};

const EventEntity kEvents[] = {
    {MqttPublisher::Event::QuestionWaiting, "question_waiting", "Вопрос ждёт ответа"},
    {MqttPublisher::Event::ThermometerLost, "thermometer_lost", "Термометр потерян"},
    {MqttPublisher::Event::ValveNotAnswering, "valve_not_answering", "Клапан отбора не отвечает"},
};

// Home Assistant reads "None" as unknown; an empty payload it ignores.
QByteArray orNone(const QByteArray &value)
{
    return value.isEmpty() ? QByteArrayLiteral("None") : value;
}
} // namespace

QJsonObject MqttPublisher::entityConfig(const QString &component, const QString &key,
                                        const QString &name) const
{
    // Keys as Home Assistant documents them for MQTT discovery today:
    // default_entity_id (object_id is gone), the origin, the device's version.
    QJsonObject device{{"identifiers", QJsonArray{m_id}},
                       {"name", QStringLiteral("Alembix %1").arg(m_options.name)},
                       {"manufacturer", "Alembix"},
                       {"model", QStringLiteral("контроллер перегонки")},
                       {"sw_version", QStringLiteral(ALEMBIX_VERSION)}};
    if (m_options.pageUrl.isValid())
        device.insert("configuration_url", m_options.pageUrl.toString());
    // No support_url until the project has an address of its own.
    const QJsonObject origin{{"name", "Alembix"}, {"sw_version", QStringLiteral(ALEMBIX_VERSION)}};
    // Home Assistant refuses an entity id with '-', a leading '_' or "__".
    const QString objectPart = objectId(m_id + u'_' + key);
    return QJsonObject{{"expire_after", m_options.expireAfterS},
                       {"name", name},
                       {"unique_id", m_id + u'_' + key},
                       {"default_entity_id", component + u'.' + objectPart},
                       {"state_topic", m_base + u'/' + key},
                       {"availability_topic", m_base + QStringLiteral("/status")},
                       {"device", device},
                       {"origin", origin}};
}

void MqttPublisher::publishConfig(const QString &component, const QString &key, const QJsonObject &config)
{
    publish(QStringLiteral("homeassistant/%1/%2/%3/config").arg(component, m_id, key),
            config.isEmpty() ? QByteArray() : QJsonDocument(config).toJson(QJsonDocument::Compact));
}

void MqttPublisher::publishDiscovery()
{
    auto configOf = [this](const Entity &e) {
        const QString component = QLatin1String(e.component);
        QJsonObject config = entityConfig(component, QLatin1String(e.key), QString::fromUtf8(e.name));
        if (e.deviceClass)
            config.insert("device_class", QLatin1String(e.deviceClass));
        if (e.unit)
            config.insert("unit_of_measurement", QString::fromUtf8(e.unit));
        if (e.stateClass)
            config.insert("state_class", QLatin1String(e.stateClass));
        if (e.precision >= 0)
            config.insert("suggested_display_precision", e.precision);
        if (!e.options.isEmpty())
            config.insert("options", QJsonArray::fromStringList(e.options));
        return config;
    };
    for (const Entity &e : kEntities) {
        QJsonObject config = configOf(e);
        // The alarm's text goes with it, as an attribute.
        if (QLatin1String(e.key) == QLatin1String("alarm"))
            config.insert("json_attributes_topic", m_base + QStringLiteral("/alarm/attributes"));
        publishConfig(QLatin1String(e.component), QLatin1String(e.key), config);
    }
    for (const Estimate &e : kEstimates)
        publishConfig(QLatin1String(e.entity.component), QLatin1String(e.entity.key), configOf(e.entity));
    for (const EventEntity &e : kEvents) {
        const QString key = QLatin1String(e.key);
        QJsonObject config = entityConfig(QStringLiteral("event"), key, QString::fromUtf8(e.name));
        // An event is a moment, never stale.
        config.remove(QStringLiteral("expire_after"));
        config.insert("state_topic", m_base + QStringLiteral("/event/") + key);
        config.insert("event_types", QJsonArray{key});
        publishConfig(QStringLiteral("event"), key, config);
    }
}

void MqttPublisher::announce(Event event, const QString &text)
{
    if (!m_mosq || !m_linkUp || !m_holding)
        return;
    for (const EventEntity &e : kEvents) {
        if (e.event != event)
            continue;
        const QString key = QLatin1String(e.key);
        const QByteArray payload =
            QJsonDocument(QJsonObject{{"event_type", key}, {"text", text}}).toJson(QJsonDocument::Compact);
        // Not retained: an event that a later subscriber sees is no event.
        mosquitto_publish(m_mosq, nullptr, (m_base + QStringLiteral("/event/") + key).toUtf8().constData(),
                          int(payload.size()), payload.constData(), 1, false);
    }
}

void MqttPublisher::publishThermometers(const MonitorSnapshot &s)
{
    // One sensor a thermometer of the table, under its name there; its full
    // ROM makes its id, so a renamed thermometer stays the same entity.
    QHash<QString, QString> now; // key → name
    for (const MonitorSnapshot::Device &d : s.devices) {
        const QString rom = topicSafe(d.rom);
        if (rom.isEmpty())
            continue;
        const QString key = QStringLiteral("thermometer_") + rom;
        const QString name = d.name.isEmpty() ? QStringLiteral("Термометр %1").arg(d.rom) : d.name;
        now.insert(key, name);
        QJsonObject config = entityConfig(QStringLiteral("sensor"), key, name);
        config.insert("state_topic", m_base + QStringLiteral("/thermometer/") + rom);
        config.insert("device_class", "temperature");
        config.insert("unit_of_measurement", QStringLiteral("°C"));
        config.insert("state_class", kMeasurement);
        config.insert("suggested_display_precision", 1);
        publishConfig(QStringLiteral("sensor"), key, config);
        publish(QStringLiteral("thermometer/") + rom, orNone(number(d.temperature)));
    }
    // One that left the table leaves Home Assistant too.
    for (auto it = m_thermometers.cbegin(); it != m_thermometers.cend(); ++it) {
        if (now.contains(it.key()))
            continue;
        publishConfig(QStringLiteral("sensor"), it.key(), {});
        publish(QStringLiteral("thermometer/") + it.key().mid(12), QByteArray());
    }
    m_thermometers = now;
}

void MqttPublisher::refresh()
{
    if (!m_linkUp || !m_holding)
        return;
    // The heartbeat: every state goes out again, changed or not, a few times
    // within expire_after, from this (the window's) thread. The network's
    // own thread keeps the link and "online" alive, so if this thread hung
    // the sensors would otherwise show frozen values.
    const bool heartbeat =
        !m_sinceHeartbeat.isValid() || m_sinceHeartbeat.elapsed() >= m_options.expireAfterS * 1000 / 3;
    if (heartbeat) {
        m_sinceHeartbeat.start();
        m_published.removeIf([this](const auto &it) {
            return it.key().startsWith(m_base + u'/') && it.key() != m_base + QStringLiteral("/status") &&
                   it.key() != m_base + u'/' + kHolder;
        });
    }
    const MonitorSnapshot s = m_source.snapshot();
    publish(QStringLiteral("temperature"), orNone(number(s.boilerTemp)));
    publish(QStringLiteral("stage"), s.stage.toUtf8());
    publish(QStringLiteral("heaters"), orNone(number(s.heaterSteps)));
    publish(QStringLiteral("heater1"), onOff(s.heater1On));
    publish(QStringLiteral("heater2"), onOff(s.heater2On));
    publish(QStringLiteral("takeoff"), s.takeoffMode.toUtf8());
    publish(QStringLiteral("takeoff_width"), orNone(number(s.takeoffWidth)));
    publish(QStringLiteral("running"), onOff(s.running));
    // The run's length with the heartbeat only, and at once when a run
    // begins or ends.
    const bool hadElapsed = m_published.value(m_base + QStringLiteral("/elapsed"), "None") != "None";
    if (heartbeat || hadElapsed != (s.elapsedSeconds >= 0))
        publish(QStringLiteral("elapsed"),
                s.elapsedSeconds < 0 ? QByteArrayLiteral("None") : QByteArray::number(s.elapsedSeconds));
    publish(QStringLiteral("start_time"),
            s.startAt.isValid() ? MonitorSnapshot::isoTime(s.startAt).toUtf8() : QByteArrayLiteral("None"));
    for (const Estimate &e : kEstimates) {
        QString value;
        for (const MonitorSnapshot::Field &f : s.estimates) {
            if (f.key == QLatin1String(e.field))
                value = f.value;
        }
        publish(QLatin1String(e.entity.key), orNone(number(value)));
    }
    publish(QStringLiteral("alarm/attributes"),
            QJsonDocument(QJsonObject{{"text", s.failure}}).toJson(QJsonDocument::Compact));
    publishThermometers(s);
    const bool waiting = !s.question.isEmpty();
    if (waiting && !m_questionWaiting)
        announce(Event::QuestionWaiting, s.question);
    m_questionWaiting = waiting;
    publish(QStringLiteral("question_open"), onOff(waiting));
    publish(QStringLiteral("question"),
            s.question.isEmpty() ? QByteArrayLiteral("нет") : s.question.toUtf8());
    publish(QStringLiteral("alarm"), onOff(!s.failure.isEmpty()));
    publish(QStringLiteral("alarm_text"),
            s.failure.isEmpty() ? QByteArrayLiteral("нет") : s.failure.toUtf8());
    QJsonObject state = s.toJson();
    state.remove(QStringLiteral("log"));
    // The clock would make every look a change.
    QJsonObject times = state.value(QStringLiteral("times")).toObject();
    times.remove(QStringLiteral("now"));
    times.remove(QStringLiteral("nowIso"));
    state.insert(QStringLiteral("times"), times);
    publish(QStringLiteral("state"), QJsonDocument(state).toJson(QJsonDocument::Compact));
}
