// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Ticks every 100 ms on the event loop, as the run's, for a while with no
// notifier and for a while with one whose mail server and web hook accept
// the connection and then never answer; every second an event is posted.
// Prints how late the ticks came (ms) and the CPU time of each phase.
#include "bench/benchstats.h"
#include "core/clock.h"
#include "notify/mailnotifysender.h"
#include "notify/notifier.h"
#include "notify/webhooksender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
constexpr int TickMs = 100;
constexpr int Ticks = 100; // ten seconds a phase

struct Phase
{
    std::vector<double> lateMs;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

Phase ticks(Notifier *notifier)
{
    Phase phase;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = BenchStats::cpuSeconds();
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(TickMs);
    int n = 0;
    qint64 due = TickMs;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        phase.lateMs.push_back(double(wall.elapsed() - due));
        due += TickMs;
        if (notifier && n % 10 == 0) {
            // Conditions that come and go, each kind in turn: messages, and
            // gathering once the kind has been told.
            const auto kind = static_cast<NotifyKind>((n / 10) % 3);
            notifier->post({kind, (n / 30) % 2 == 0, QStringLiteral("28-000001"), {}});
        }
        if (++n == Ticks)
            loop.quit();
    });
    timer.start();
    loop.exec();
    phase.cpuSeconds = BenchStats::cpuSeconds() - cpu0;
    phase.wallSeconds = double(wall.elapsed()) / 1000;
    return phase;
}

void print(const char *name, const Phase &phase)
{
    std::printf("%s_tick_late_p50_ms=%.1f\n", name, BenchStats::percentile(phase.lateMs, 0.5));
    std::printf("%s_tick_late_p99_ms=%.1f\n", name, BenchStats::percentile(phase.lateMs, 0.99));
    std::printf("%s_tick_late_max_ms=%.1f\n", name, BenchStats::percentile(phase.lateMs, 1.0));
    std::printf("%s_cpu_s=%.3f\n", name, phase.cpuSeconds);
    std::printf("%s_wall_s=%.3f\n", name, phase.wallSeconds);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Servers that take the connection and say nothing: a stalled mail server, a hung web hook.
    QTcpServer smtp, http;
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (QTcpServer *server : {&smtp, &http}) {
        server->listen(QHostAddress::LocalHost);
        QObject::connect(server, &QTcpServer::newConnection, server, [server, &held] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                held.emplace_back(socket);
        });
    }

    print("off", ticks(nullptr));

    SystemClock clock;
    QByteArray png(200 * 1024, '\x42');
    Notifier notifier(clock, [&png] {
        NotifySnapshot s;
        s.still = QStringLiteral("bench");
        s.boilerCelsius = 78.5;
        s.stage = QStringLiteral("Отбор тела");
        s.elapsedMs = 3600 * 1000;
        for (int i = 0; i < 100; ++i)
            s.logTail.append(QStringLiteral("12:00:%1 строка журнала перегонки").arg(i));
        s.graphPng = png;
        return s;
    });
    MailNotifySettings mail;
    mail.host = QStringLiteral("127.0.0.1");
    mail.port = smtp.serverPort();
    mail.security = MailNotifySettings::Security::None;
    mail.from = QStringLiteral("still@example.org");
    mail.to = {QStringLiteral("owner@example.org")};
    mail.timeoutSeconds = 3;
    notifier.addSender(new MailNotifySender(mail));
    notifier.addSender(
        new WebhookSender(QUrl(QStringLiteral("http://127.0.0.1:%1/t").arg(http.serverPort()))));
    int failures = 0;
    QObject::connect(&notifier, &Notifier::failed, [&failures] { ++failures; });
    print("stalled", ticks(&notifier));
    std::printf("stalled_connections=%zu\n", held.size());
    std::printf("stalled_failures_told=%d\n", failures);
    return 0;
}
