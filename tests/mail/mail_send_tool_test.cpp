// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// mailrun-send as a user runs it: its exit codes, when the password leaves its environment, and
// the forms of a host, against Debian's aiosmtpd on loopback (IPv4 and IPv6).

#include "aiosmtpdserver.h"
#include "testfiles.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using MailTest::AiosmtpdServer;

// Runs the mailrun-send executable named by MAILRUN_SEND_PATH as a child process against aiosmtpd
// servers from AiosmtpdServer, and checks its exit code, what the server recorded and what the
// running process holds in /proc. runSend starts the program with merged output, kills it after
// 120 seconds and reports -1 for any abnormal exit; tests then read the server's commands, wire
// log and stored message files. A bad command line must end with 2 before the server hears
// anything, a delivered message with 0, and a host that is not found with 1. Two tests hold the
// program mid-run, through a FIFO body or the server's --hold file, to inspect /proc/PID/environ
// and /proc/PID/maps while it lives.
std::string str(const QByteArray &bytes)
{
    return bytes.toStdString();
}

QString sendPath()
{
    // Empty when the variable is unset, in which case QProcess cannot start anything and every run
    // reports -1.
    return qEnvironmentVariable("MAILRUN_SEND_PATH");
}

struct SendRun
{
    // Stays -1 when the program crashed, was killed or never started.
    int exitCode = -1;
    QByteArray output; // stdout and stderr
};

// An empty environment leaves QProcess with its default, the test's own environment.
SendRun runSend(const QStringList &arguments, const QProcessEnvironment &environment = {})
{
    QProcess send;
    send.setProcessChannelMode(QProcess::MergedChannels);
    if (!environment.isEmpty())
        send.setProcessEnvironment(environment);
    send.start(sendPath(), arguments);
    SendRun run;
    // On a timeout the process is killed and a note is put before its output, so the failure
    // message shows why it ended.
    if (!send.waitForFinished(120000)) {
        send.kill();
        send.waitForFinished();
        run.output = "(did not end in 120 s) ";
    }
    run.output += send.readAll();
    // Only a normal exit has a meaningful code; a crash or kill gives -1, which matches no row.
    run.exitCode = send.exitStatus() == QProcess::NormalExit ? send.exitCode() : -1;
    return run;
}

// --- exit codes: 2 for anything wrong or missing on the command line ---

struct ExitCase
{
    const char *name;
    QStringList arguments;
    // When null, no file is written and a PROPS placeholder in the arguments names a path that
    // does not exist.
    const char *properties; // INI text of a --load-properties file (PROPS in the arguments), or none
    int exitCode;
    const char *output; // a part of what it prints
};

class ExitCodes : public ::testing::TestWithParam<ExitCase>
{
};

TEST_P(ExitCodes, BeforeAnyConnection)
{
    const ExitCase &row = GetParam();
    // A server that must not hear from the program at all.
    AiosmtpdServer server;
    // Port 0 means the server did not start, and the rest of the test could not tell anything.
    ASSERT_NE(server.port(), 0);
    QTemporaryDir dir;
    const QString properties = dir.filePath(QStringLiteral("props.ini"));
    if (row.properties) {
        ASSERT_FALSE(MailTest::writeFile(properties, row.properties).isEmpty());
    }
    QStringList arguments;
    // PORT and PROPS are placeholders because the rows are built before the server's port and the
    // temporary path exist; the copy is needed because replace changes the string in place.
    for (const QString &argument : row.arguments)
        arguments << QString(argument)
                         .replace(QLatin1String("PORT"), QString::number(server.port()))
                         .replace(QLatin1String("PROPS"), properties);
    const SendRun run = runSend(arguments);
    EXPECT_EQ(run.exitCode, row.exitCode) << str(run.output);
    EXPECT_TRUE(run.output.contains(row.output)) << str(run.output);
    // No commands proves each check ran before the program connected.
    EXPECT_TRUE(server.commands().isEmpty()) << str(server.wire());
}

// A minimal valid command line; rows add one bad option to it, so the failure can only come from
// that option.
const QStringList Complete{"--host", "127.0.0.1",     "--port", "PORT",
                           "--from", "a@example.org", "--to",   "b@example.org"};

// bad_port uses 70000, above the largest TCP port 65535; properties_without_host supplies only a
// port, so --host is still missing; help is the one row that ends with 0, and it prints the
// options including --host.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExitCodes,
    ::testing::Values(
        ExitCase{"no_arguments", {}, nullptr, 2, "--host"},
        ExitCase{"no_sender",
                 {"--host", "127.0.0.1", "--port", "PORT", "--to", "b@example.org"},
                 nullptr,
                 2,
                 "--from"},
        ExitCase{"no_recipient",
                 {"--host", "127.0.0.1", "--port", "PORT", "--from", "a@example.org"},
                 nullptr,
                 2,
                 "--to"},
        ExitCase{"blank_host",
                 {"--host", " ", "--port", "PORT", "--from", "a@example.org", "--to", "b@example.org"},
                 nullptr,
                 2,
                 "--host"},
        ExitCase{"unknown_option", Complete + QStringList{"--colour"}, nullptr, 2, "colour"},
        ExitCase{"value_missing", Complete + QStringList{"--subject"}, nullptr, 2, "subject"},
        ExitCase{"bad_port",
                 {"--host", "127.0.0.1", "--port", "70000", "--from", "a@example.org", "--to", "b@x"},
                 nullptr,
                 2,
                 "70000"},
        ExitCase{"bad_security", Complete + QStringList{"--security", "ssl"}, nullptr, 2, "ssl"},
        ExitCase{"stray_argument", Complete + QStringList{"extra"}, nullptr, 2, "extra"},
        ExitCase{"properties_without_host",
                 {"--load-properties", "PROPS", "--from", "a@example.org", "--to", "b@example.org"},
                 "[MailrunAgent1]\nPortSMTP=25\n",
                 2,
                 "--host"},
        ExitCase{"header_the_control_writes", Complete + QStringList{"--header", "Subject: other"}, nullptr,
                 2, "Subject"},
        ExitCase{"header_without_name", Complete + QStringList{"--header", "no colon here"}, nullptr, 2,
                 "no colon here"},
        ExitCase{"help", {"--help"}, nullptr, 0, "--host"}),
    [](const auto &info) { return std::string(info.param.name); });

// A complete command line gets past the checks: the properties file supplies what is missing.
TEST(ExitCodes, PropertiesFileCompletesTheCommandLine)
{
    AiosmtpdServer server;
    ASSERT_NE(server.port(), 0);
    QTemporaryDir dir;
    // writeFile's result is the path written, and an empty one marks a failure, as checked next.
    const QString properties =
        MailTest::writeFile(dir.filePath(QStringLiteral("props.ini")),
                            "[MailrunAgent1]\nHostSMTP=127.0.0.1\nSender=a@example.org\n"
                            "msgRecipient=b@example.org\nPortSMTP=" +
                                QByteArray::number(server.port()) + "\n");
    ASSERT_FALSE(properties.isEmpty());
    // Host, sender, recipient and port all come from the file; the command line adds only the
    // body.
    const SendRun run = runSend({"--load-properties", properties, "--body", "x"});
    EXPECT_EQ(run.exitCode, 0) << str(run.output);
    EXPECT_EQ(server.stored(), 1);
}

// --- the envelope, the greeting and the host's own header fields ---

TEST(EnvelopeAndHeaders, ReachTheServer)
{
    AiosmtpdServer server;
    ASSERT_NE(server.port(), 0);
    const SendRun run = runSend({"--host", "127.0.0.1", "--port", QString::number(server.port()), "--from",
                                 "a@example.org", "--to", "b@example.org", "--helo-name", "mail.example.org",
                                 "--envelope-from", "bounces@example.org", "--header", "X-Report: daily",
                                 "--header", "Reply-To: ops@example.org", "--body", "x"});
    ASSERT_EQ(run.exitCode, 0) << str(run.output);
    ASSERT_EQ(server.stored(), 1);
    const QList<QByteArray> commands = server.commands();
    // The server records commands without their line ends; the HELO name and envelope sender must
    // reach the wire as given.
    EXPECT_TRUE(commands.contains("HELO mail.example.org")) << str(server.wire());
    EXPECT_TRUE(commands.contains("MAIL FROM:<bounces@example.org>")) << str(server.wire());
    const QByteArray message = MailTest::readAll(server.file(QStringLiteral("msg-1.eml")));
    // The head ends at the first blank line; adding 2 keeps the CRLF of its last field, so every
    // field can be matched with a CRLF on both sides.
    const QByteArray head = message.left(message.indexOf("\r\n\r\n") + 2);
    EXPECT_TRUE(head.contains("\r\nX-Report: daily\r\n")) << str(head);
    EXPECT_TRUE(head.contains("\r\nReply-To: ops@example.org\r\n")) << str(head);
    // From may be the first line of the head, with no CRLF before it.
    EXPECT_TRUE(head.startsWith("From: a@example.org\r\n") || head.contains("\r\nFrom: a@example.org\r\n"))
        << str(head);
}

// --save-properties keeps them for a later --load-properties.
TEST(EnvelopeAndHeaders, SavedAndLoaded)
{
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.ini"));
    // No port and no body here, and no server yet; the run must still end with 0 and leave the
    // options in the file.
    const SendRun save =
        runSend({"--host", "127.0.0.1", "--from", "a@example.org", "--to", "b@example.org", "--helo-name",
                 "mail.example.org", "--envelope-from", "bounces@example.org", "--header", "X-Report: daily",
                 "--header", "X-Run: 7", "--save-properties", saved});
    ASSERT_EQ(save.exitCode, 0) << str(save.output);
    AiosmtpdServer server;
    ASSERT_NE(server.port(), 0);
    const SendRun run =
        runSend({"--load-properties", saved, "--port", QString::number(server.port()), "--body", "x"});
    ASSERT_EQ(run.exitCode, 0) << str(run.output);
    const QList<QByteArray> commands = server.commands();
    EXPECT_TRUE(commands.contains("HELO mail.example.org")) << str(server.wire());
    EXPECT_TRUE(commands.contains("MAIL FROM:<bounces@example.org>")) << str(server.wire());
    const QByteArray message = MailTest::readAll(server.file(QStringLiteral("msg-1.eml")));
    const QByteArray head = message.left(message.indexOf("\r\n\r\n") + 2);
    EXPECT_TRUE(head.contains("\r\nX-Report: daily\r\n")) << str(head);
    EXPECT_TRUE(head.contains("\r\nX-Run: 7\r\n")) << str(head);
}

// --- the password: gone from the kernel's copy of the environment before the options are read ---

TEST(PasswordVariable, GoneBeforeTheOptionsAreRead)
{
    const QByteArray password = "v3ry-Secret_pa55word";
    QTemporaryDir dir;
    // Reading --body-file from a FIFO holds the program inside its option parsing until the
    // test writes the text.
    const QByteArray fifo = dir.filePath(QStringLiteral("body")).toLocal8Bit();
    // A FIFO makes the program block when it opens the body file for reading, while its options
    // are still being parsed.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    AiosmtpdServer server;
    ASSERT_NE(server.port(), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MAILRUN_PASSWORD"), QString::fromLatin1(password));
    QProcess send;
    send.setProcessChannelMode(QProcess::MergedChannels);
    send.setProcessEnvironment(environment);
    send.start(sendPath(),
               {"--host", "127.0.0.1", "--port", QString::number(server.port()), "--from", "a@example.org",
                "--to", "b@example.org", "--body-file", QString::fromLocal8Bit(fifo)});
    ASSERT_TRUE(send.waitForStarted());

    // A writer's non-blocking open succeeds only once the reader has the FIFO open.
    int writer = -1;
    // Opening a FIFO for writing without blocking fails until a reader has it open, so a
    // successful open shows the program is inside its option parsing; the loop also ends if the
    // process exits, so that case fails at once instead of after 60 seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            return writer >= 0 || send.state() != QProcess::Running;
        },
        60000));
    ASSERT_GE(writer, 0) << str(send.readAll());
    // Read while the program still blocks on the body; the kernel's copy is the environment block
    // the process started with, which changes only when the process writes into it in place.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(send.processId()));
    const bool opened = environ.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    const QByteArray kernelCopy = environ.readAll();
    // The program waits for the body's end until now.
    const QByteArray body = "the body\n";
    EXPECT_EQ(::write(writer, body.constData(), static_cast<size_t>(body.size())), body.size());
    ::close(writer);
    ASSERT_TRUE(opened);
    // 18 bytes: the NUL ending the entry before it plus the 17 characters of MAILRUN_PASSWORD=.
    // The name must still be there while the value is gone, so the value was overwritten in place
    // rather than the entry removed.
    EXPECT_TRUE(kernelCopy.contains(QByteArray("\0MAILRUN_PASSWORD=", 18)));
    EXPECT_FALSE(kernelCopy.contains(password));

    ASSERT_TRUE(send.waitForFinished(120000));
    EXPECT_EQ(send.exitCode(), 0) << str(send.readAll());
    EXPECT_EQ(server.stored(), 1);
}

// --- what a send loads: no TLS library without TLS, no Qt Gui, no fonts, no display platform ---

TEST(Footprint, PlainSessionMapsNoTlsLibraryNoGuiNoFonts)
{
    QTemporaryDir dir;
    const QString release = dir.filePath(QStringLiteral("release"));
    // With --hold the server withholds its answer to the message until the release file exists,
    // and creates a holding file once it is waiting.
    AiosmtpdServer server({"--hold", release});
    ASSERT_NE(server.port(), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing the variable keeps the environment from making Qt load a platform plugin, which the
    // maps check would then find.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess send;
    send.setProcessChannelMode(QProcess::MergedChannels);
    send.setProcessEnvironment(environment);
    send.start(sendPath(), {"--host", "127.0.0.1", "--port", QString::number(server.port()), "--from",
                            "a@example.org", "--to", "b@example.org", "--body", "x"});
    ASSERT_TRUE(send.waitForStarted());
    // The server holds its answer to the message: the whole session is behind, the process waits.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QFile::exists(server.file(QStringLiteral("holding"))) || send.state() != QProcess::Running;
        },
        60000));
    // If the program had already exited, /proc/PID/maps could not be read, so it must still be
    // running here.
    ASSERT_EQ(send.state(), QProcess::Running) << str(send.readAll());
    const QByteArray maps = MailTest::readAll(QStringLiteral("/proc/%1/maps").arg(send.processId()));
    // Written only after the maps are read, so the server answers and the program can finish.
    MailTest::writeFile(release, {});
    ASSERT_FALSE(maps.isEmpty());
    // No --security option was given, so the session is plain and no TLS library or backend may be
    // mapped.
    EXPECT_FALSE(maps.contains("libssl")) << str(maps);
    EXPECT_FALSE(maps.contains("opensslbackend")) << str(maps);
    EXPECT_FALSE(maps.contains("/fonts/")) << str(maps);
    EXPECT_FALSE(maps.contains("libqoffscreen")) << str(maps);
    // The control's headless build: a send needs no application with windows.
    EXPECT_FALSE(maps.contains("libQt6Gui")) << str(maps);
    EXPECT_FALSE(maps.contains("libQt6Widgets")) << str(maps);
    ASSERT_TRUE(send.waitForFinished(60000));
    EXPECT_EQ(send.exitCode(), 0) << str(send.readAll());
    EXPECT_EQ(server.stored(), 1);
}

// --- hosts: names, addresses and addresses in brackets, over IPv4 and IPv6 ---

struct HostCase
{
    const char *name;
    // Also what --listen receives; an address that cannot be bound, such as ::1 without IPv6
    // loopback, leaves the port at 0.
    const char *listen; // the server's address
    const char *host;   // --host
};

class HostForms : public ::testing::TestWithParam<HostCase>
{
};

TEST_P(HostForms, MessageArrives)
{
    const HostCase &row = GetParam();
    AiosmtpdServer server({"--listen", QString::fromLatin1(row.listen)});
    ASSERT_NE(server.port(), 0) << "no server on " << row.listen
                                << " (the machine needs its IPv6 loopback, ::1, for the IPv6 rows)";
    const SendRun run =
        runSend({"--host", QString::fromLatin1(row.host), "--port", QString::number(server.port()), "--from",
                 "a@example.org", "--to", "b@example.org", "--body", "x"});
    EXPECT_EQ(run.exitCode, 0) << str(run.output);
    EXPECT_EQ(server.stored(), 1);
}

// IPv6 in brackets, in the address-literal form with the IPv6: tag, and bare, then IPv4 in
// brackets and a plain name.
INSTANTIATE_TEST_SUITE_P(Rows, HostForms,
                         ::testing::Values(HostCase{"ipv6_bracketed", "::1", "[::1]"},
                                           HostCase{"ipv6_address_literal", "::1", "[IPv6:::1]"},
                                           HostCase{"ipv6_bare", "::1", "::1"},
                                           HostCase{"ipv4_bracketed", "127.0.0.1", "[127.0.0.1]"},
                                           HostCase{"name", "127.0.0.1", "localhost"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Brackets around a name are no address: refused as a host that is not found, not stripped.
TEST(HostForms, BracketedNameIsNotFound)
{
    AiosmtpdServer server;
    ASSERT_NE(server.port(), 0);
    const SendRun run = runSend({"--host", "[localhost]", "--port", QString::number(server.port()), "--from",
                                 "a@example.org", "--to", "b@example.org", "--body", "x"});
    // 1, not 2: the command line passed its checks and the failure came while looking up the host,
    // before any connection.
    EXPECT_EQ(run.exitCode, 1) << str(run.output);
    EXPECT_TRUE(server.commands().isEmpty());
}
} // namespace
