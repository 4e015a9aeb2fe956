// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// mail_bench [--size-mb N]: sends an N MB (default 100) attachment with mailrun-send to a
// loopback SMTP sink, uploads the same message, already encoded, with curl to the same sink,
// and sends it once more through MailrunAgent in this process to time the host's event loop.
// Prints name=value lines:
//   mail_peak_rss_mb_100mb    peak resident memory of mailrun-send, MB (goal <= 40 at any size)
//   mail_time_ratio_vs_curl   mailrun-send's wall time / curl's (goal <= 1.2), CPU times beside
//   mail_cpu_ratio_vs_curl    mailrun-send's CPU time / curl's (goal <= 2)
//   mail_tls_time_ratio_vs_curl, mail_tls_cpu_ratio_vs_curl  the same over STARTTLS (same goals)
//   mail_time_ratio_vs_curl_<N>mb, mail_cpu_ratio_vs_curl_<N>mb  the plain ratios by size (at 10 MB
//                             the fixed start-up counts: goals <= 1.2 and <= 2 as well)
//   mail_tls_peak_rss_mb      peak resident memory of mailrun-send over STARTTLS (goal <= 32)
// [--runs N]: each child runs N times and its median run counts (7 up to 20 MB, else 1).
//   mail_minor_faults_100mb   minor page faults of mailrun-send (curl's beside): fresh buffers show here
//   mail_peak_rss_ratio       that peak / the file's size
//   mail_max_event_gap_ms     longest pause of the host's event loop while sending (goal <= 50)

#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunfilelist.h"
#include "mailsender/messagesource.h"
#include "mailsender/mimemessage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A minimal SMTP sink on 127.0.0.1 that accepts everything and throws the message away; given
// a certificate, it offers STARTTLS (OpenSSL, as curl's and Qt's TLS are).
class Sink
{
public:
    explicit Sink(const QString &certificate = {}, const QString &key = {})
    {
        if (!certificate.isEmpty()) {
            m_tls = SSL_CTX_new(TLS_server_method());
            if (SSL_CTX_use_certificate_chain_file(m_tls, certificate.toLocal8Bit().constData()) != 1 ||
                SSL_CTX_use_PrivateKey_file(m_tls, key.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1) {
                SSL_CTX_free(m_tls);
                m_tls = nullptr;
                m_failed = true;
            }
        }
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Sink()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
        if (m_tls)
            SSL_CTX_free(m_tls);
    }
    bool failed() const { return m_failed; }
    quint16 port() const { return m_port; }
    qint64 lastMessageBytes() const { return m_lastBytes; }

private:
    void run()
    {
        while (!m_stop) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            serve(client);
            ::close(client);
        }
    }
    // One connection: its socket, and its TLS session once STARTTLS is done.
    struct Peer
    {
        int fd = -1;
        SSL *ssl = nullptr;
        ssize_t receive(char *data, size_t size) const
        {
            if (!ssl)
                return ::recv(fd, data, size, 0);
            const int got = SSL_read(ssl, data, static_cast<int>(std::min<size_t>(size, INT_MAX)));
            return got > 0 ? got : -1;
        }
        void say(const char *text) const
        {
            if (ssl)
                SSL_write(ssl, text, static_cast<int>(std::strlen(text)));
            else [[maybe_unused]]
                auto n = ::send(fd, text, std::strlen(text), MSG_NOSIGNAL);
        }
    };
    void serve(int client)
    {
        Peer peer{client, nullptr};
        serve(peer);
        if (peer.ssl) {
            SSL_shutdown(peer.ssl);
            SSL_free(peer.ssl);
        }
    }
    void serve(Peer &client)
    {
        client.say("220 sink ready\r\n");
        std::string pending;
        std::vector<char> buffer(1 << 20);
        bool inData = false;
        qint64 dataBytes = 0;
        std::string tail;
        for (;;) {
            const ssize_t got = client.receive(buffer.data(), buffer.size());
            if (got <= 0)
                return;
            if (inData) {
                dataBytes += got;
                tail.append(buffer.data() + std::max<ssize_t>(0, got - 8), buffer.data() + got);
                if (tail.size() > 16)
                    tail.erase(0, tail.size() - 16);
                if (tail.size() >= 5 && tail.compare(tail.size() - 5, 5, "\r\n.\r\n") == 0) {
                    inData = false;
                    m_lastBytes = dataBytes;
                    client.say("250 accepted\r\n");
                }
                continue;
            }
            pending.append(buffer.data(), static_cast<size_t>(got));
            size_t end;
            while (!inData && (end = pending.find("\r\n")) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                if (line.rfind("DATA", 0) == 0) {
                    client.say("354 go ahead\r\n");
                    inData = true;
                    dataBytes = static_cast<qint64>(pending.size());
                    tail = pending;
                    pending.clear();
                } else if (line.rfind("QUIT", 0) == 0) {
                    client.say("221 bye\r\n");
                    return;
                } else if (m_tls && !client.ssl && line.rfind("EHLO", 0) == 0) {
                    client.say("250-sink\r\n250 STARTTLS\r\n");
                } else if (m_tls && !client.ssl && line.rfind("STARTTLS", 0) == 0) {
                    client.say("220 go ahead\r\n");
                    client.ssl = SSL_new(m_tls);
                    SSL_set_fd(client.ssl, client.fd);
                    if (SSL_accept(client.ssl) != 1) {
                        m_failed = true;
                        return;
                    }
                } else {
                    client.say("250 ok\r\n");
                }
            }
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    SSL_CTX *m_tls = nullptr;
    std::atomic<bool> m_failed{false};
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_lastBytes{0};
};

// The host's progress and state objects: records the longest pause between two turns of
// the event loop while the attachment is being encoded.
class GapMeter final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE setText)

public:
    GapMeter()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_encoding && m_last >= 0)
                m_maxGapNs = std::max(m_maxGapNs, now - m_last);
            m_last = now;
        });
        m_clock.start();
    }
    QString Text() const { return m_text; }
    void setText(const QString &text)
    {
        m_text = text;
        // The loop is only kept busy while the attachment is encoded and sent.
        if (text.startsWith(QStringLiteral("Перекодировка"))) {
            m_encoding = true;
            m_timer.start();
        }
        if (text.startsWith(QStringLiteral("Ожидание подтверждения"))) {
            m_encoding = false;
            m_timer.stop();
        }
        // The gap around a state change counts too.
        m_last = m_clock.nsecsElapsed();
    }
    double maxGapMs() const { return m_maxGapNs / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    QString m_text;
    bool m_encoding = false;
    qint64 m_last = -1;
    qint64 m_maxGapNs = 0;
};

bool writeInput(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (qint64 written = 0; written < size;) {
        for (qsizetype i = 0; i < chunk.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(chunk.data() + i, &state, 8);
        }
        const qint64 n = std::min<qint64>(chunk.size(), size - written);
        if (file.write(chunk.constData(), n) != n)
            return false;
        written += n;
    }
    return true;
}

double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct ChildRun
{
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    long peakRssKb = 0;
    long minorFaults = 0;
    std::string error;
};

// Runs a program to its end and measures it alone (wait4 gives that child's own usage).
ChildRun runChild(const QString &program, const QStringList &arguments)
{
    ChildRun run;
    std::vector<QByteArray> storage{program.toLocal8Bit()};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.error = "cannot start " + program.toStdString();
        return run;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) < 0) {
        run.error = "wait4 failed";
        return run;
    }
    run.wallSeconds = timer.nsecsElapsed() / 1e9;
    run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakRssKb = usage.ru_maxrss;
    run.minorFaults = usage.ru_minflt;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok)
        run.error = program.toStdString() + " exited with " + std::to_string(WEXITSTATUS(status));
    return run;
}

// The run with the median wall time of `runs` runs (the first failure ends them): one run on a
// busy machine says little about a few tens of milliseconds.
ChildRun medianRun(int runs, const QString &program, const QStringList &arguments)
{
    std::vector<ChildRun> all;
    for (int i = 0; i < runs; ++i) {
        ChildRun run = runChild(program, arguments);
        if (!run.ok)
            return run;
        all.push_back(run);
    }
    std::sort(all.begin(), all.end(),
              [](const ChildRun &a, const ChildRun &b) { return a.wallSeconds < b.wallSeconds; });
    return all[all.size() / 2];
}

long peakRssKb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A client that has closed makes the sink's write fail, not end the bench.
    std::signal(SIGPIPE, SIG_IGN);
    qint64 sizeMb = 100;
    const QStringList args = QApplication::arguments();
    if (const qsizetype i = args.indexOf(QStringLiteral("--size-mb")); i > 0 && i + 1 < args.size())
        sizeMb = args.at(i + 1).toLongLong();
    // Each child runs this often and its median run counts; by default more for small messages,
    // where the fixed start-up is what is measured.
    int runs = sizeMb <= 20 ? 7 : 1;
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i > 0 && i + 1 < args.size())
        runs = std::max(1, args.at(i + 1).toInt());
    const qint64 size = sizeMb * 1024 * 1024;

    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("attachment.bin"));
    if (!writeInput(input, size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(input));
        return 1;
    }
    Sink sink;
    const QString port = QString::number(sink.port());

    // mailrun-send alone: its memory and time.
    const ChildRun send = medianRun(runs, QStringLiteral(MAILRUN_SEND_PATH),
                                    {"--host", "127.0.0.1", "--port", port, "--from", "bench@example.org",
                                     "--to", "sink@example.org", "--subject", "bench", "--body",
                                     "100 MB attachment", "--attach", input});
    if (!send.ok) {
        std::fprintf(stderr, "mailrun-send failed: %s\n", send.error.c_str());
        return 1;
    }
    const qint64 sendWireBytes = sink.lastMessageBytes();

    // The same message, already encoded, for curl (which adds the end-of-data line itself).
    const QString equivalent = dir.filePath(QStringLiteral("message.eml"));
    {
        Mailrun::MessageParts parts;
        parts.sender = QStringLiteral("bench@example.org");
        parts.recipient = QStringLiteral("sink@example.org");
        parts.subject = QStringLiteral("bench");
        parts.body = QStringLiteral("100 MB attachment");
        parts.withAttachments = true;
        parts.paths = {input};
        Mailrun::MessageSource source(parts);
        QFile file(equivalent);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        while (source.remaining() > 3)
            file.write(source.read(std::min<qint64>(1 << 20, source.remaining() - 3)));
    }
    const ChildRun curl =
        medianRun(runs, QStringLiteral("curl"),
                  {"-s", "-S", "--url", QStringLiteral("smtp://127.0.0.1:%1").arg(port), "--mail-from",
                   "bench@example.org", "--mail-rcpt", "sink@example.org", "--upload-file", equivalent});
    if (!curl.ok) {
        std::fprintf(stderr, "curl failed: %s\n", curl.error.c_str());
        return 1;
    }
    const qint64 curlWireBytes = sink.lastMessageBytes();

    // Both again over STARTTLS, to a sink with a certificate made now.
    const QString certificate = dir.filePath(QStringLiteral("sink.pem"));
    const QString key = dir.filePath(QStringLiteral("sink.key"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate,
                   "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        std::fprintf(stderr, "openssl failed: %s\n", openssl.readAllStandardError().constData());
        return 1;
    }
    Sink tlsSink(certificate, key);
    if (tlsSink.failed()) {
        std::fprintf(stderr, "cannot load the sink's certificate\n");
        return 1;
    }
    const QString tlsPort = QString::number(tlsSink.port());
    const ChildRun tlsSend =
        medianRun(runs, QStringLiteral(MAILRUN_SEND_PATH),
                  {"--host", "localhost", "--port", tlsPort, "--security", "starttls", "--ca-file",
                   certificate, "--from", "bench@example.org", "--to", "sink@example.org", "--subject",
                   "bench", "--body", "100 MB attachment", "--attach", input});
    if (!tlsSend.ok || tlsSink.failed()) {
        std::fprintf(stderr, "mailrun-send over STARTTLS failed: %s\n", tlsSend.error.c_str());
        return 1;
    }
    const ChildRun tlsCurl =
        medianRun(runs, QStringLiteral("curl"),
                  {"-s", "-S", "--url", QStringLiteral("smtp://localhost:%1").arg(tlsPort), "--ssl-reqd",
                   "--cacert", certificate, "--mail-from", "bench@example.org", "--mail-rcpt",
                   "sink@example.org", "--upload-file", equivalent});
    if (!tlsCurl.ok || tlsSink.failed()) {
        std::fprintf(stderr, "curl over STARTTLS failed: %s\n", tlsCurl.error.c_str());
        return 1;
    }

    MailrunAgent agent;
    agent.setHostSMTP(QStringLiteral("127.0.0.1"));
    agent.setPortSMTP(sink.port());
    agent.setSender(QStringLiteral("bench@example.org"));
    agent.setMsgRecipient(QStringLiteral("sink@example.org"));
    agent.setMsgSubject(QStringLiteral("bench"));
    agent.setMsgBody(QStringLiteral("100 MB attachment"));
    MailrunFileList list;
    list.AddItem(input);
    agent.setMsgListOfFiles(&list);
    GapMeter meter;
    agent.setStateBoard(&meter);
    QString failure;
    QObject::connect(&agent, &MailrunAgent::SessionOver, &app, [] { QCoreApplication::exit(0); });
    QObject::connect(&agent, &MailrunAgent::SessionError, &app, [&](QString &text) {
        failure = text;
        QCoreApplication::exit(1);
    });
    QElapsedTimer ours;
    double cpuBefore = 0;
    QTimer::singleShot(0, &agent, [&] {
        cpuBefore = cpuSeconds(RUSAGE_SELF);
        ours.start();
        agent.SendMessage();
    });
    if (QApplication::exec() != 0) {
        std::fprintf(stderr, "session failed: %s\n", qPrintable(failure));
        return 1;
    }
    const double ourSeconds = ours.nsecsElapsed() / 1e9;
    const double ourCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;

    std::printf("mail_attachment_mb=%lld\n", static_cast<long long>(sizeMb));
    std::printf("mail_wire_bytes=%lld\n", static_cast<long long>(sendWireBytes));
    std::printf("curl_wire_bytes=%lld\n", static_cast<long long>(curlWireBytes));
    std::printf("mail_send_seconds=%.3f\n", send.wallSeconds);
    std::printf("curl_send_seconds=%.3f\n", curl.wallSeconds);
    std::printf("mail_time_ratio_vs_curl=%.2f\n", send.wallSeconds / curl.wallSeconds);
    std::printf("mail_cpu_seconds=%.3f\n", send.cpuSeconds);
    std::printf("curl_cpu_seconds=%.3f\n", curl.cpuSeconds);
    std::printf("mail_cpu_ratio_vs_curl=%.2f\n", send.cpuSeconds / curl.cpuSeconds);
    std::printf("mail_minor_faults_%lldmb=%ld\n", static_cast<long long>(sizeMb), send.minorFaults);
    std::printf("curl_minor_faults_%lldmb=%ld\n", static_cast<long long>(sizeMb), curl.minorFaults);
    std::printf("mail_tls_send_seconds=%.3f\n", tlsSend.wallSeconds);
    std::printf("curl_tls_send_seconds=%.3f\n", tlsCurl.wallSeconds);
    std::printf("mail_tls_time_ratio_vs_curl=%.2f\n", tlsSend.wallSeconds / tlsCurl.wallSeconds);
    std::printf("mail_tls_cpu_seconds=%.3f\n", tlsSend.cpuSeconds);
    std::printf("curl_tls_cpu_seconds=%.3f\n", tlsCurl.cpuSeconds);
    std::printf("mail_tls_cpu_ratio_vs_curl=%.2f\n", tlsSend.cpuSeconds / tlsCurl.cpuSeconds);
    std::printf("mail_peak_rss_mb_%lldmb=%.1f\n", static_cast<long long>(sizeMb), send.peakRssKb / 1024.0);
    // The same figures named by the message's size, and the peak over STARTTLS.
    std::printf("mail_time_ratio_vs_curl_%lldmb=%.2f\n", static_cast<long long>(sizeMb),
                send.wallSeconds / curl.wallSeconds);
    std::printf("mail_cpu_ratio_vs_curl_%lldmb=%.2f\n", static_cast<long long>(sizeMb),
                send.cpuSeconds / curl.cpuSeconds);
    std::printf("mail_tls_peak_rss_mb=%.1f\n", tlsSend.peakRssKb / 1024.0);
    std::printf("curl_tls_peak_rss_mb=%.1f\n", tlsCurl.peakRssKb / 1024.0);
    std::printf("mail_bench_runs=%d\n", runs);
    std::printf("mail_peak_rss_ratio=%.3f\n", send.peakRssKb * 1024.0 / static_cast<double>(size));
    std::printf("mail_agent_send_seconds=%.3f\n", ourSeconds);
    std::printf("mail_agent_cpu_seconds=%.3f\n", ourCpu);
    std::printf("mail_agent_peak_rss_mb=%.1f\n", peakRssKb() / 1024.0);
    std::printf("mail_max_event_gap_ms=%.1f\n", meter.maxGapMs());
    return 0;
}

#include "mail_bench.moc"
