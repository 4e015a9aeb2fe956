// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "monitor/watchoptions.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Form1;
class MonitorFeed;
class MonitorServer;
class MonitorWindow;
class MqttPublisher;
class PromptWatch;
class QLabel;

// Watching a run from elsewhere: the status page and the MQTT publisher, the
// menu item «Настройки → Наблюдение…» and the MQTT state in the status bar.
// Both are off unless an option or a read-only key of section Main names
// them; the program never writes those keys.
class MonitorWiring final : public QObject
{
    Q_OBJECT

public:
    using Options = WatchOptions;

    // questions: the prompter in front of the window's real one.
    // failureText: what has failed, for the page's alarm and the MQTT alarm.
    // The feed's other sources are set on feed() by whoever owns them.
    MonitorWiring(Form1 &form, const PromptWatch *questions, Options options,
                  std::function<QString()> failureText, QObject *parent = nullptr);
    ~MonitorWiring() override;

    MonitorServer *server() const { return m_server.get(); }
    MqttPublisher *mqtt() const { return m_mqtt.get(); }
    MonitorFeed &feed() const { return *m_feed; }

    // Opens the window with the link (non-modal: the run goes on).
    void showWindow();

private:
    void startServer(const QString &at);
    void startMqtt(const QString &broker);
    void showMqttState();

    Form1 &m_form;
    Options m_options;
    std::unique_ptr<MonitorFeed> m_feed;
    std::unique_ptr<MonitorServer> m_server;
    std::unique_ptr<MqttPublisher> m_mqtt;
    QString m_serverNote;
    MonitorWindow *m_window = nullptr;
    QLabel *m_mqttLabel = nullptr;
};
