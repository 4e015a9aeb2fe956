// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/monitorwiring.h"

#include "app/form1.h"
#include "app/monitorfeed.h"
#include "core/apppaths.h"
#include "core/inifile.h"
#include "monitor/listenaddress.h"
#include "monitor/monitorserver.h"
#include "monitor/mqttpublisher.h"
#include "monitor/ui/monitorwindow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

MonitorWiring::MonitorWiring(Form1 &form, const PromptWatch *questions, Options options,
                             std::function<QString()> failureText, QObject *parent)
    : QObject(parent)
    , m_form(form)
    , m_options(std::move(options))
{
    MonitorFeed::Sources sources;
    sources.questions = questions;
    sources.failure = std::move(failureText);
    m_feed = std::make_unique<MonitorFeed>(std::move(sources));

    if (auto *settings = form.control<QMenu>(Design::mnuSettings)) {
        QAction *item = settings->addAction(QStringLiteral("Наблюдение…"));
        item->setObjectName(QStringLiteral("mnuMonitor"));
        connect(item, &QAction::triggered, this, &MonitorWiring::showWindow);
    }

    // Options first; the keys of Main are read, never written.
    const QString ini = AppPaths::iniPath();
    const QString at = !m_options.monitor.isEmpty()
                           ? m_options.monitor
                           : ReadIni(QStringLiteral("Main"), QStringLiteral("Monitor"), ini).trimmed();
    const QString broker = !m_options.mqtt.isEmpty()
                               ? m_options.mqtt
                               : ReadIni(QStringLiteral("Main"), QStringLiteral("Mqtt"), ini).trimmed();
    if (!at.isEmpty())
        startServer(at);
    if (!broker.isEmpty())
        startMqtt(broker);
}

MonitorWiring::~MonitorWiring()
{
    // The publisher's thread ends before the feed it reads goes.
    m_mqtt.reset();
    m_server.reset();
}

void MonitorWiring::startServer(const QString &text)
{
    QString error;
    if (const auto at = ListenAddress::parse(text); !at) {
        error = at.error();
    } else {
        m_server = std::make_unique<MonitorServer>(*m_feed);
        const auto listening = m_server->listen(*at);
        if (listening)
            return;
        error = listening.error();
        m_server.reset();
    }
    m_serverNote = error;
    m_form.showStatus(error);
}

void MonitorWiring::startMqtt(const QString &text)
{
    QString error;
    if (const auto broker = BrokerAddress::parse(text); !broker) {
        error = broker.error();
    } else {
        MqttOptions o;
        o.broker = *broker;
        o.tls = m_options.mqttTls;
        o.caFile = m_options.mqttCa;
        o.credentialsFile = m_options.mqttCredentials;
        o.name = !m_options.name.isEmpty()
                     ? m_options.name
                     : ReadIni(QStringLiteral("Main"), QStringLiteral("Name"), AppPaths::iniPath()).trimmed();
        if (m_server) {
            // Home Assistant's link to the page, without the token: what is
            // retained on a broker is no place for a secret.
            QUrl page = m_server->url();
            page.setQuery(QString());
            o.pageUrl = page;
        }
        m_mqtt = std::make_unique<MqttPublisher>(*m_feed, o);
        const auto started = m_mqtt->start();
        if (started) {
            m_mqttLabel = new QLabel(&m_form);
            m_mqttLabel->setObjectName(QStringLiteral("MqttStatus"));
            m_form.statusBar()->addPermanentWidget(m_mqttLabel);
            connect(m_mqtt.get(), &MqttPublisher::statusChanged, this, &MonitorWiring::showMqttState);
            showMqttState();
            return;
        }
        error = started.error();
        m_mqtt.reset();
    }
    m_form.showStatus(error);
}

void MonitorWiring::showMqttState()
{
    if (!m_mqtt)
        return;
    if (m_mqttLabel)
        m_mqttLabel->setText(m_mqtt->statusText());
    if (m_window)
        m_window->setMqttStatus(m_mqtt->statusText());
}

void MonitorWiring::showWindow()
{
    if (!m_window) {
        m_window = new MonitorWindow(&m_form);
        m_window->setModal(false);
    }
    if (m_server)
        m_window->setLink(m_server->url());
    else
        m_window->setLink({}, m_serverNote);
    m_window->setMqttStatus(m_mqtt ? m_mqtt->statusText() : QString());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
