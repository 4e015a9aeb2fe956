// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "notify/notifymessage.h"

#include <QJsonArray>
#include <QLocale>
#include <QUuid>

namespace
{
QString elapsedText(qint64 ms)
{
    const qint64 minutes = ms / 60000;
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

int priorityOf(const NotifyEvent &event)
{
    switch (event.kind) {
    case NotifyKind::ThermometerLost:
    case NotifyKind::ValveFailed:
    case NotifyKind::AdapterGone:
        return event.active ? 5 : 3;
    case NotifyKind::QuestionWaiting:
    case NotifyKind::UncleanEnd:
        return event.active ? 4 : 3;
    case NotifyKind::Run:
    case NotifyKind::Test:
        return 3;
    }
    return 3;
}

QString tagOf(const NotifyEvent &event)
{
    switch (event.kind) {
    case NotifyKind::ThermometerLost:
    case NotifyKind::ValveFailed:
    case NotifyKind::AdapterGone:
    case NotifyKind::UncleanEnd:
        return event.active ? QStringLiteral("warning") : QStringLiteral("white_check_mark");
    case NotifyKind::QuestionWaiting:
        return event.active ? QStringLiteral("question") : QStringLiteral("white_check_mark");
    case NotifyKind::Run:
        return event.active ? QStringLiteral("arrow_forward") : QStringLiteral("stop_button");
    case NotifyKind::Test:
        return QStringLiteral("test_tube");
    }
    return {};
}
} // namespace

QString notifyHeadline(const NotifyEvent &event)
{
    QString line;
    switch (event.kind) {
    case NotifyKind::ThermometerLost:
        line =
            event.active ? QStringLiteral("Потерян термометр") : QStringLiteral("Термометр снова на связи");
        break;
    case NotifyKind::ValveFailed:
        line = event.active ? QStringLiteral("Клапан не отвечает") : QStringLiteral("Клапан снова отвечает");
        break;
    case NotifyKind::AdapterGone:
        line = event.active ? QStringLiteral("Адаптер 1-Wire пропал")
                            : QStringLiteral("Адаптер 1-Wire снова на связи");
        break;
    case NotifyKind::QuestionWaiting:
        line = event.active ? QStringLiteral("Вопрос ждёт ответа") : QStringLiteral("На вопрос ответили");
        break;
    case NotifyKind::Run:
        line = event.active ? QStringLiteral("Перегонка начата") : QStringLiteral("Перегонка окончена");
        break;
    case NotifyKind::UncleanEnd:
        line = QStringLiteral("Прошлая перегонка оборвалась без строки STOP");
        break;
    case NotifyKind::Test:
        line = QStringLiteral("Проверка уведомлений");
        break;
    }
    if (!event.text.isEmpty())
        line += QStringLiteral(": ") + event.text;
    return line;
}

NotifyMessage composeNotifyMessage(const QList<NotifyEvent> &events, const NotifySnapshot &snapshot,
                                   const QDateTime &now)
{
    NotifyMessage m;
    m.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m.created = now;
    const NotifyEvent &last = events.last();
    const QString still = snapshot.still.isEmpty() ? QStringLiteral("Alembix") : snapshot.still;
    m.title = still + QStringLiteral(": ") + notifyHeadline(last);
    m.priority = 0;
    for (const NotifyEvent &event : events) {
        m.priority = std::max(m.priority, priorityOf(event));
        if (const QString tag = tagOf(event); !m.tags.contains(tag))
            m.tags.append(tag);
    }

    QStringList lines;
    for (const NotifyEvent &event : events)
        lines.append(event.at.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') +
                     notifyHeadline(event));
    QStringList facts;
    facts.append(QStringLiteral("Куб: ") + still);
    facts.append(QStringLiteral("Время: ") + now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    facts.append(
        QStringLiteral("Температура в кубе: ") +
        (std::isnan(snapshot.boilerCelsius)
             ? QStringLiteral("нет данных")
             : QLocale(QLocale::Russian).toString(snapshot.boilerCelsius, 'f', 1) + QStringLiteral(" °C")));
    facts.append(QStringLiteral("Этап: ") +
                 (snapshot.stage.isEmpty() ? QStringLiteral("—") : snapshot.stage));
    facts.append(QStringLiteral("Прошло: ") +
                 (snapshot.elapsedMs < 0 ? QStringLiteral("—") : elapsedText(snapshot.elapsedMs)));

    const QStringList tail =
        snapshot.logTail.mid(std::max<qsizetype>(0, snapshot.logTail.size() - NotifyLogLines));
    m.text = lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + facts.join(QLatin1Char('\n'));
    if (!tail.isEmpty())
        m.text += QStringLiteral("\n\nЖурнал:\n") + tail.join(QLatin1Char('\n'));
    m.text += QLatin1Char('\n');

    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>");
    for (const QString &line : lines)
        html += QStringLiteral("<p><b>") + line.toHtmlEscaped() + QStringLiteral("</b></p>");
    html += QStringLiteral("<p>");
    for (const QString &fact : facts)
        html += fact.toHtmlEscaped() + QStringLiteral("<br>");
    html += QStringLiteral("</p>");
    if (!snapshot.graphPng.isEmpty())
        html += QStringLiteral("<p><img src=\"cid:graph\" alt=\"График\"></p>");
    if (!tail.isEmpty())
        html +=
            QStringLiteral("<pre>") + tail.join(QLatin1Char('\n')).toHtmlEscaped() + QStringLiteral("</pre>");
    html += QStringLiteral("</body></html>");
    m.html = html;
    m.graphPng = snapshot.graphPng;
    return m;
}

QJsonObject NotifyMessage::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("created"), created.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("title"), title},
        {QStringLiteral("text"), text},
        {QStringLiteral("html"), html},
        {QStringLiteral("priority"), priority},
        {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
        {QStringLiteral("graph"), QString::fromLatin1(graphPng.toBase64())},
    };
}

NotifyMessage NotifyMessage::fromJson(const QJsonObject &json)
{
    NotifyMessage m;
    m.id = json.value(QStringLiteral("id")).toString();
    m.created = QDateTime::fromString(json.value(QStringLiteral("created")).toString(), Qt::ISODateWithMs);
    m.title = json.value(QStringLiteral("title")).toString();
    m.text = json.value(QStringLiteral("text")).toString();
    m.html = json.value(QStringLiteral("html")).toString();
    m.priority = json.value(QStringLiteral("priority")).toInt(3);
    for (const QJsonValue &tag : json.value(QStringLiteral("tags")).toArray())
        m.tags.append(tag.toString());
    m.graphPng = QByteArray::fromBase64(json.value(QStringLiteral("graph")).toString().toLatin1());
    return m;
}
