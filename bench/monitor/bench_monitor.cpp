// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// /api/state's answer time while one client fetches the largest graph back
// to back and the run ticks (a tick every 300 ms of real time, so every
// tick's picture is new). Quiet first, then under the graph load; the same
// with the picture drawn on the window's thread while the request waits, as
// the page once drew it ("in_place"); the whole-run graph as a third load.
// The program runs on the simulated bus and a manual clock, as the window
// tests run it.
#include "app/application.h"
#include "app/monitorfeed.h"
#include "app/monitorwiring.h"
#include "bench/benchstats.h"
#include "core/apppaths.h"
#include "monitor/listenaddress.h"
#include "monitor/monitorserver.h"
#include "onewire/bussupervisor.h"
#include "onewire/simbus.h"
#include "tests/support/scriptedseams.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// One GET over a fresh connection (the server closes each); the status, or
// -1 when the exchange failed.
int get(quint16 port, const std::string &target, std::size_t *bytes = nullptr)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // A reply that never comes counts as a failure, not a hang.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        ::close(fd);
        return -1;
    }
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    std::string reply;
    char buf[65536];
    ssize_t n = 0;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        reply.append(buf, static_cast<std::size_t>(n));
    if (n < 0)
        reply.clear();
    ::close(fd);
    if (bytes)
        *bytes = reply.size();
    if (reply.size() < 12 || reply.compare(0, 9, "HTTP/1.1 ") != 0)
        return -1;
    return std::stoi(reply.substr(9, 3));
}

double msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

struct Phase
{
    std::vector<double> stateMs;
    std::vector<double> graphMs;
    int failures = 0;
};

// Polls /api/state every 50 ms for seconds, while graphTarget (if any) is
// fetched back to back from a second thread; the window's thread runs the
// program meanwhile.
Phase measure(QApplication &app, quint16 port, const std::string &token, const std::string &graphTarget,
              double seconds)
{
    Phase phase;
    std::atomic<bool> done{false};
    std::atomic<bool> fetched{false};
    std::mutex lock;
    std::thread poller([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            const auto t = std::chrono::steady_clock::now();
            const int status = get(port, "/api/state?t=" + token);
            const double ms = msSince(t);
            std::lock_guard g(lock);
            if (status == 200)
                phase.stateMs.push_back(ms);
            else
                ++phase.failures;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        done = true;
    });
    std::thread fetcher([&] {
        while (!graphTarget.empty() && !done) {
            const auto t = std::chrono::steady_clock::now();
            const int status = get(port, graphTarget + "&t=" + token);
            const double ms = msSince(t);
            std::lock_guard g(lock);
            if (status == 200)
                phase.graphMs.push_back(ms);
            else
                ++phase.failures;
        }
        fetched = true;
    });
    // The last picture asked is answered here too.
    while (!done || !fetched)
        app.processEvents(QEventLoop::AllEvents, 5);
    poller.join();
    fetcher.join();
    return phase;
}

// The feed with every picture waited for on the server's thread.
class DrawnInPlace final : public MonitorSource
{
public:
    explicit DrawnInPlace(const MonitorSource &inner)
        : m_inner(inner)
    {
    }
    MonitorSnapshot snapshot() const override { return m_inner.snapshot(); }
    QByteArray graphPng(QSize size, qreal ratio) const override { return m_inner.graphPng(size, ratio); }

private:
    const MonitorSource &m_inner;
};

void print(const char *name, const Phase &p)
{
    std::printf("page_state_p50_ms_%s=%.2f\n", name, BenchStats::percentile(p.stateMs, 0.5));
    std::printf("page_state_p99_ms_%s=%.2f\n", name, BenchStats::percentile(p.stateMs, 0.99));
    std::printf("page_state_max_ms_%s=%.2f\n", name, BenchStats::percentile(p.stateMs, 1.0));
    std::printf("page_state_samples_%s=%zu\n", name, p.stateMs.size());
    if (!p.graphMs.empty()) {
        std::printf("graph_fetch_p50_ms_%s=%.2f\n", name, BenchStats::percentile(p.graphMs, 0.5));
        std::printf("graph_fetches_%s=%zu\n", name, p.graphMs.size());
    }
    std::printf("failed_requests_%s=%d\n", name, p.failures);
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    QTemporaryDir home;
    AppPaths::setHome(home.path());
    if (!BusSupervisor::writeDemoDeviceLine(AppPaths::iniPath())) {
        std::fprintf(stderr, "settings not written\n");
        return 1;
    }
    ManualClock *clock = nullptr;
    ScriptedPrompter *prompter = nullptr;
    StartOptions options;
    options.adapter = QStringLiteral("sim");
    options.watching.monitor = QStringLiteral("127.0.0.1:0");
    Application program(options, scriptedSeams(clock, prompter));
    program.startUp();
    MonitorServer *server = program.monitor().server();
    if (!server) {
        std::fprintf(stderr, "no status page\n");
        return 1;
    }
    if (auto *bus = dynamic_cast<SimBus *>(&program.bus().adapter()))
        bus->setFixedTemperature(0, 78.4);
    // Latency is measured here, not the budget of requests per peer.
    MonitorServer::Limits unlimited;
    unlimited.requestsPerSecond = 1e6;
    unlimited.burst = 1'000'000;
    server->setLimits(unlimited);
    const quint16 port = server->port();
    const std::string token = server->token().toStdString();

    // Ten minutes of run first, so the whole-run graph has its fill.
    program.runCycle().start();
    while (program.history().tickCount() < 600) {
        clock->advance(100);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [clock] { clock->advance(1500); });
    ticks.start(300);

    const double cpu0 = BenchStats::cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    const std::string largest = "/graph.png?w=1600&h=1200&d=3";
    print("quiet", measure(app, port, token, {}, 8));
    print("graph_load", measure(app, port, token, largest, 12));
    DrawnInPlace inPlace(program.monitor().feed());
    MonitorServer oldServer(inPlace);
    oldServer.setLimits(unlimited);
    const auto at = ListenAddress::parse(QStringLiteral("127.0.0.1:0"));
    if (!at || !oldServer.listen(*at)) {
        std::fprintf(stderr, "second page not opened\n");
        return 1;
    }
    print("graph_load_in_place",
          measure(app, oldServer.port(), oldServer.token().toStdString(), largest, 12));
    print("whole_run_graph_load", measure(app, port, token, largest + "&whole=1", 12));
    std::printf("wall_s=%.2f\n", wall.elapsed() / 1000.0);
    std::printf("cpu_s=%.2f\n", BenchStats::cpuSeconds() - cpu0);
    ticks.stop();
    return 0;
}
