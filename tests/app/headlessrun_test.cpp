// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A whole run with no window, and no widgets linked into this test: the run's
// engine on the simulated still, its log, and the status page read over
// HTTP, under QCoreApplication, with an operator answering from a script.
#include "tests/support/twinrun.h"

#include "app/monitorfeed.h"
#include "charts/graphmodel.h"
#include "monitor/listenaddress.h"
#include "monitor/monitorserver.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
QString dataDir()
{
    return QStringLiteral(ALEMBIX_TEST_DATA_DIR);
}

struct Page
{
    explicit Page(MonitorServer &server)
        : m_server(server)
    {
    }

    // The page's state as a browser polls it; an empty object on failure.
    QJsonObject state()
    {
        QUrl url = m_server.url();
        url.setPath(QStringLiteral("/api/state"));
        QNetworkReply *reply = m_net.get(QNetworkRequest(url));
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished() && !done.wait(10'000))
            return {};
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            return {};
        return QJsonDocument::fromJson(reply->readAll()).object();
    }

    MonitorServer &m_server;
    QNetworkAccessManager m_net;
};

TEST(HeadlessRun, EngineLogAndPageWithoutAWindow)
{
    TwinRun twin(dataDir());
    GraphModel graph(twin.history());
    MonitorFeed::Sources sources;
    sources.history = &twin.history();
    sources.clock = &twin.clock();
    sources.log = &twin.log();
    sources.run = &twin.cycle();
    sources.control = &twin.control();
    sources.graph = &graph;
    BusSupervisor &bus = twin.supervisor();
    sources.boiler = [&bus] { return bus.boiler(); };
    sources.devices = [&bus] { return MonitorFeed::devicesOf(bus.net().grid()); };
    sources.failure = [&bus] { return bus.failure(); };
    MonitorFeed feed(sources);
    MonitorServer server(feed);
    const auto at = ListenAddress::parse(QStringLiteral("127.0.0.1:0"));
    ASSERT_TRUE(at);
    ASSERT_TRUE(server.listen(*at));
    Page page(server);

    QJsonObject before = page.state();
    ASSERT_FALSE(before.isEmpty());
    EXPECT_FALSE(before.value(QStringLiteral("running")).toBool());

    twin.start(QStringLiteral("20"), QStringLiteral("10"), QStringLiteral("79.95"));
    // Half an hour in, the boiler warming: the page follows the engine.
    ASSERT_TRUE(twin.advance([&] { return twin.history().tickCount() >= 1200; })) << twin.describe();
    ASSERT_FALSE(twin.finished());
    const QJsonObject during = page.state();
    ASSERT_FALSE(during.isEmpty());
    EXPECT_TRUE(during.value(QStringLiteral("running")).toBool());
    EXPECT_EQ(during.value(QStringLiteral("tick")).toInteger(), twin.history().tickCount());
    const double boiler = *bus.boiler();
    EXPECT_TRUE(during.value(QStringLiteral("boilerTemp"))
                    .toString()
                    .startsWith(Numbers::formatShortest(Numbers::roundHalfEven(boiler, 1))))
        << during.value(QStringLiteral("boilerTemp")).toString().toStdString() << " vs " << boiler;
    EXPECT_TRUE(during.value(QStringLiteral("failure")).isNull());

    // To the end of the rectification, as the twin's operator answers.
    ASSERT_TRUE(twin.advance()) << twin.describe();
    twin.stop();
    const QJsonObject after = page.state();
    EXPECT_FALSE(after.value(QStringLiteral("running")).toBool());
    // The run log holds the run from START to STOP, a line a tick between.
    const QStringList log = twin.logLines();
    const auto line = [&log](const QString &end) {
        return std::find_if(log.begin(), log.end(), [&end](const QString &l) { return l.endsWith(end); });
    };
    const auto started = line(QStringLiteral("0 0 0 START"));
    const auto stopped = line(QStringLiteral("0 0 0 STOP"));
    ASSERT_NE(started, log.end());
    ASSERT_NE(stopped, log.end());
    EXPECT_GE(std::distance(started, stopped), twin.history().tickCount());
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
