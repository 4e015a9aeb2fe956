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
    if (!m.hasMatch())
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
} // namespace

MqttPublisher::MqttPublisher(MonitorSource &source, MqttOptions options, QObject *parent)
    : QObject(parent)
    , m_source(source)
    , m_options(std::move(options))
{
    const QString host =
        topicSafe(m_options.hostName.isEmpty() ? QSysInfo::machineHostName() : m_options.hostName);
    m_base = QStringLiteral("alembix/") + (host.isEmpty() ? QStringLiteral("alembix") : host);
    m_id = QStringLiteral("alembix_") + (host.isEmpty() ? QStringLiteral("alembix") : host);
    const QString instance =
        m_options.instance.isEmpty() ? QDir(AppPaths::home()).absolutePath() : m_options.instance;
    m_clientId = m_id + u'_' +
                 QString::fromLatin1(
                     QCryptographicHash::hash(instance.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
}

MqttPublisher::~MqttPublisher()
{
    stop();
}

QString MqttPublisher::topicSafe(const QString &name)
{
    QString out;
    for (const QChar c : name.toLower()) {
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_')
            out += c;
        else
            out += u'_';
    }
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
    mosquitto_reconnect_delay_set(m_mosq, 1, 10, true);

    mosquitto_connect_callback_set(m_mosq, [](mosquitto *, void *self, int rc) {
        auto *p = static_cast<MqttPublisher *>(self);
        p->m_linkUp = rc == 0;
        QMetaObject::invokeMethod(
            p, [p, rc] { p->onConnected(rc); }, Qt::QueuedConnection);
    });
    mosquitto_disconnect_callback_set(m_mosq, [](mosquitto *, void *self, int rc) {
        auto *p = static_cast<MqttPublisher *>(self);
        p->m_linkUp = false;
        QMetaObject::invokeMethod(
            p, [p, rc] { p->onDisconnected(rc); }, Qt::QueuedConnection);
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
    if (mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS)
        return fail(QStringLiteral("MQTT: не удалось запустить поток связи"));
    m_loopRunning = true;

    m_timer = new QTimer(this);
    m_timer->setInterval(m_options.refreshMs);
    connect(m_timer, &QTimer::timeout, this, &MqttPublisher::refresh);
    m_timer->start();
    return {};
}

void MqttPublisher::stop()
{
    if (m_timer) {
        delete m_timer;
        m_timer = nullptr;
    }
    if (!m_mosq)
        return;
    if (m_loopRunning) {
        const bool wasUp = m_linkUp;
        if (wasUp) {
            const QByteArray offline = "offline";
            mosquitto_publish(m_mosq, nullptr, (m_base + QStringLiteral("/status")).toUtf8().constData(),
                              int(offline.size()), offline.constData(), 1, true);
        }
        mosquitto_disconnect(m_mosq);
        // A thread that waits to reconnect is cancelled rather than waited for.
        mosquitto_loop_stop(m_mosq, !wasUp);
        m_loopRunning = false;
    }
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
    m_linkUp = false;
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
    publish(QStringLiteral("status"), "online");
    publishDiscovery();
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
};

// The estimates of the window, by their snapshot key.
struct Estimate
{
    const char *field;
    Entity entity;
};

constexpr const char *kMeasurement = "measurement";

const Entity kEntities[] = {
    {"sensor", "temperature", "Температура в кубе", "temperature", "°C", kMeasurement},
    {"sensor", "stage", "Стадия"},
    {"sensor", "heaters", "Шаги тена", nullptr, nullptr, kMeasurement},
    {"binary_sensor", "heater1", "Тен 1 (ректификация)", "power"},
    {"binary_sensor", "heater2", "Тен 2 (разгон)", "power"},
    {"sensor", "takeoff", "Отбор"},
    {"sensor", "takeoff_width", "Ширина импульса отбора", "duration", "ms", kMeasurement},
    {"binary_sensor", "question_open", "Ждёт ответа", "problem"},
    {"sensor", "question", "Вопрос"},
    {"binary_sensor", "alarm", "Авария", "problem"},
    {"sensor", "alarm_text", "Текст аварии"},
    {"binary_sensor", "running", "Перегонка идёт", "running"},
    {"sensor", "elapsed", "Время перегонки", "duration", "s", kMeasurement},
    {"sensor", "start_time", "Начало перегонки", "timestamp"},
};

const Estimate kEstimates[] = {
    {"spirit", {"sensor", "spirit", "Спирт в кубе", "volume_storage", "L", kMeasurement}},
    {"spiritTaken", {"sensor", "spirit_taken", "Спирт отобран", "volume_storage", "L", kMeasurement}},
    {"spiritLeft", {"sensor", "spirit_left", "Спирт остался", "volume_storage", "L", kMeasurement}},
    {"percentMeasured",
     {"sensor", "percent_measured", "Крепость в кубе, измерено", nullptr, "%", kMeasurement}},
    {"percentByTemp",
     {"sensor", "percent_by_temp", "Крепость в кубе, по температуре", nullptr, "%", kMeasurement}},
    {"spiritByTemp", {"sensor", "spirit_by_temp", "Спирт по температуре", nullptr, "%", kMeasurement}},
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
    const QJsonObject device{{"identifiers", QJsonArray{m_id}},
                             {"name", QStringLiteral("Alembix %1").arg(m_base.section(u'/', 1))},
                             {"manufacturer", "Alembix"},
                             {"model", QStringLiteral("контроллер перегонки")},
                             {"sw_version", QStringLiteral(ALEMBIX_VERSION)}};
    const QJsonObject origin{{"name", "Alembix"},
                             {"sw_version", QStringLiteral(ALEMBIX_VERSION)},
                             {"support_url", QStringLiteral(ALEMBIX_SUPPORT_URL)}};
    return QJsonObject{{"expire_after", m_options.expireAfterS},
                       {"name", name},
                       {"unique_id", m_id + u'_' + key},
                       {"default_entity_id", component + u'.' + m_id + u'_' + key},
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
    if (!m_linkUp)
        return;
    // The heartbeat: every state goes out again, changed or not, a few times
    // within expire_after, from this (the window's) thread. libmosquitto's
    // own thread keeps the link and "online" alive, so if this thread hung
    // the sensors would otherwise show frozen values.
    if (!m_sinceHeartbeat.isValid() || m_sinceHeartbeat.elapsed() >= m_options.expireAfterS * 1000 / 3) {
        m_sinceHeartbeat.start();
        m_published.removeIf([this](const auto &it) {
            return it.key().startsWith(m_base + u'/') && it.key() != m_base + QStringLiteral("/status");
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
    publish(QStringLiteral("question_open"), onOff(!s.question.isEmpty()));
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
