// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// HeloName, EnvelopeFrom, msgHeaders, msgHtmlBody with inline pictures and the refused
// recipients as data, against aiosmtpd; what it stores is read back with Python's email package.

#include "aiosmtpdserver.h"
#include "fakesmtpserver.h"
#include "sessionoutcome.h"
#include "testfiles.h"

#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunfilelist.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace
{
using MailTest::Outcome;
using MailTest::runSession;
using Server = MailTest::AiosmtpdServer;

std::string str(const QString &text)
{
    return text.toStdString();
}

std::string str(const QList<QByteArray> &lines)
{
    return QByteArrayList(lines).join('|').toStdString();
}

QJsonObject decode(const QString &path)
{
    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"), {MailTest::scriptPath("decode_headers.py"), path});
    if (!check.waitForFinished(30000) || check.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(check.readAllStandardOutput()).object();
}

std::unique_ptr<MailrunAgent> newAgent(quint16 port)
{
    auto agent = std::make_unique<MailrunAgent>();
    agent->setHostSMTP(QStringLiteral("127.0.0.1"));
    agent->setPortSMTP(port);
    agent->setSender(QStringLiteral("Алиса <alice@example.org>"));
    agent->setMsgRecipient(QStringLiteral("bob@example.org"));
    agent->setMsgSubject(QStringLiteral("s"));
    agent->setMsgBody(QStringLiteral("plain"));
    return agent;
}

// --- The greeting's argument and the reverse path ---

struct EnvelopeCase
{
    const char *name;
    bool ehlo;
    const char *heloName;
    const char *envelopeFrom;
    QList<QByteArray> commands; // the greeting's start, then MAIL FROM
};

class Envelope : public ::testing::TestWithParam<EnvelopeCase>
{
};

TEST_P(Envelope, HeloNameAndEnvelopeFrom)
{
    const EnvelopeCase &row = GetParam();
    Server server;
    ASSERT_NE(server.port(), 0);
    auto agent = newAgent(server.port());
    agent->setUseEhlo(row.ehlo);
    agent->setHeloName(QString::fromUtf8(row.heloName));
    agent->setEnvelopeFrom(QString::fromUtf8(row.envelopeFrom));
    const Outcome outcome = runSession(*agent);
    ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
    const QList<QByteArray> commands = server.commands();
    ASSERT_GE(commands.size(), 2);
    EXPECT_TRUE(commands.at(0).startsWith(row.commands.at(0))) << commands.at(0).toStdString();
    EXPECT_EQ(commands.at(1), row.commands.at(1));
    // From stays the sender, whatever the envelope says.
    const QJsonObject message = decode(server.file(QStringLiteral("msg-1.eml")));
    EXPECT_EQ(str(message.value("from_address").toString()), "alice@example.org");
    EXPECT_EQ(str(message.value("from_name").toString()), "Алиса");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Envelope,
    ::testing::Values(
        EnvelopeCase{"defaults_as_before", false, "", "", {"HELO alice", "MAIL FROM:<alice@example.org>"}},
        EnvelopeCase{"helo_name",
                     false,
                     "client.example.org",
                     "",
                     {"HELO client.example.org", "MAIL FROM:<alice@example.org>"}},
        EnvelopeCase{"ehlo_name",
                     true,
                     " client.example.org ",
                     "",
                     {"EHLO client.example.org", "MAIL FROM:<alice@example.org>"}},
        EnvelopeCase{"address_literal",
                     true,
                     "[127.0.0.1]",
                     "",
                     {"EHLO [127.0.0.1]", "MAIL FROM:<alice@example.org>"}},
        EnvelopeCase{"envelope_from",
                     false,
                     "",
                     "Bounces <bounce@example.org>",
                     {"HELO alice", "MAIL FROM:<bounce@example.org>"}},
        EnvelopeCase{"null_reverse_path", true, "", "<>", {"EHLO ", "MAIL FROM:<>"}}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Values refused before connecting ---

struct RefusedCase
{
    const char *name;
    const char *property;
    QStringList value;
    const char *error; // a part of the failure text
};

class Refused : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(Refused, NothingIsSent)
{
    const RefusedCase &row = GetParam();
    Server server;
    ASSERT_NE(server.port(), 0);
    auto agent = newAgent(server.port());
    if (qstrcmp(row.property, "msgHeaders") == 0)
        agent->setMsgHeaders(row.value);
    else
        agent->setProperty(row.property, row.value.value(0));
    const Outcome outcome = runSession(*agent);
    ASSERT_EQ(outcome.errors.size(), 1);
    EXPECT_TRUE(outcome.errors.first().contains(QString::fromUtf8(row.error))) << str(outcome.errors.first());
    EXPECT_TRUE(server.commands().isEmpty()) << str(server.commands());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Refused,
    ::testing::Values(
        RefusedCase{
            "header_with_line_break", "msgHeaders", {"X-A: b\r\nBcc: spy@example.org"}, "перевод строки"},
        RefusedCase{
            "header_with_lf", "msgHeaders", {"X-Ok: 1", "X-A: b\nTo: spy@example.org"}, "перевод строки"},
        RefusedCase{"own_subject", "msgHeaders", {"subject: other"}, "пишет сам элемент"},
        RefusedCase{"own_bcc", "msgHeaders", {"Bcc: spy@example.org"}, "пишет сам элемент"},
        RefusedCase{"own_mime_structure", "msgHeaders", {"Content-Type: text/html"}, "пишет сам элемент"},
        RefusedCase{"no_field_name", "msgHeaders", {"just text"}, "нет имени поля"},
        RefusedCase{"field_name_with_blank", "msgHeaders", {"X Bad: 1"}, "нет имени поля"},
        RefusedCase{"helo_name_with_blank", "HeloName", {"a b"}, "HeloName"},
        RefusedCase{"helo_name_with_line_break", "HeloName", {"a\r\nMAIL FROM:<x@y>"}, "HeloName"},
        RefusedCase{"envelope_from_without_at", "EnvelopeFrom", {"bounce"}, "EnvelopeFrom"},
        RefusedCase{
            "envelope_from_with_line_break", "EnvelopeFrom", {"a@b\r\nRCPT TO:<x@y>"}, "EnvelopeFrom"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- The host's own fields ---

TEST(HostHeaders, GoOutDecodable)
{
    Server server;
    ASSERT_NE(server.port(), 0);
    auto agent = newAgent(server.port());
    agent->setMsgBodyEncoding(MailrunAgent::UTF_8);
    agent->setMsgHeaders({QStringLiteral("X-Report-Id: 42"), QStringLiteral("X-Still:  Куб №2 ")});
    const Outcome outcome = runSession(*agent);
    ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
    const QJsonObject message = decode(server.file(QStringLiteral("msg-1.eml")));
    EXPECT_TRUE(message.value("ascii").toBool());
    EXPECT_EQ(message.value("defects").toInt(), 0);
    const QJsonObject extra = message.value("x_headers").toObject();
    EXPECT_EQ(str(extra.value("X-Report-Id").toString()), "42");
    EXPECT_EQ(str(extra.value("X-Still").toString()), "Куб №2");
}

// --- An HTML body with its inline picture, beside an attachment ---

struct HtmlCase
{
    const char *name;
    int encoding;
    bool attachment;
    const char *mark; // after the picture's Tab
    const char *cid;  // the Content-ID it gets
    QStringList tree; // depth and type of each part
};

class HtmlBody : public ::testing::TestWithParam<HtmlCase>
{
};

TEST_P(HtmlBody, AlternativeInsideRelatedInsideMixed)
{
    const HtmlCase &row = GetParam();
    Server server;
    ASSERT_NE(server.port(), 0);
    QTemporaryDir dir;
    const QByteArray png = "\x89PNG\r\n\x1a\n" + MailTest::randomBytes(5000);
    const QByteArray data = MailTest::randomBytes(100);
    MailrunFileList files;
    files.AddItem(MailTest::writeFile(dir.filePath(QStringLiteral("graph.png")), png) + QLatin1Char('\t') +
                  QLatin1String(row.mark));
    if (row.attachment)
        files.AddItem(MailTest::writeFile(dir.filePath(QStringLiteral("данные.csv")), data));
    auto agent = newAgent(server.port());
    agent->setMsgBodyEncoding(static_cast<MailrunAgent::MAIL_ENCODING>(row.encoding));
    agent->setMsgBody(QStringLiteral("График во вложении"));
    const QString html = QStringLiteral("<html><body><p>Куб: 78 °C</p><img src=\"cid:%1\"></body></html>")
                             .arg(QLatin1String(row.cid)) +
                         QString(1200, QLatin1Char('x')); // longer than an SMTP line
    agent->setMsgHtmlBody(html);
    agent->setMsgListOfFiles(&files);
    const Outcome outcome = runSession(*agent);
    ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
    const QJsonObject message = decode(server.file(QStringLiteral("msg-1.eml")));
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(message.value("defects").toInt(), 0);
    QStringList tree;
    QJsonObject plain, htmlPart, picture, attachment;
    for (const QJsonValue &value : message.value("tree").toArray()) {
        const QJsonObject part = value.toObject();
        const QString type = part.value("type").toString();
        tree.append(QString::number(part.value("depth").toInt()) + QLatin1Char(' ') + type);
        if (type == QLatin1String("text/plain"))
            plain = part;
        else if (type == QLatin1String("text/html"))
            htmlPart = part;
        else if (type == QLatin1String("image/png"))
            picture = part;
        else if (!part.value("filename").toString().isEmpty())
            attachment = part;
    }
    EXPECT_EQ(tree, row.tree);
    EXPECT_EQ(str(plain.value("text").toString().trimmed()), "График во вложении");
    EXPECT_EQ(str(htmlPart.value("text").toString()), str(html));
    EXPECT_EQ(str(picture.value("content_id").toString()), "<" + std::string(row.cid) + ">");
    EXPECT_EQ(str(picture.value("disposition").toString()), "inline");
    EXPECT_EQ(QByteArray::fromHex(picture.value("payload_hex").toString().toLatin1()), png);
    if (row.attachment) {
        EXPECT_EQ(str(attachment.value("filename").toString()), "данные.csv");
        EXPECT_EQ(str(attachment.value("disposition").toString()), "attachment");
        EXPECT_EQ(QByteArray::fromHex(attachment.value("payload_hex").toString().toLatin1()), data);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HtmlBody,
                         ::testing::Values(HtmlCase{"picture_and_attachment",
                                                    2,
                                                    true,
                                                    "cid:graph",
                                                    "graph",
                                                    {"0 multipart/mixed", "1 multipart/related",
                                                     "2 multipart/alternative", "3 text/plain", "3 text/html",
                                                     "2 image/png", "1 application/octet-stream"}},
                                           HtmlCase{"picture_only_named_by_its_file",
                                                    0,
                                                    false,
                                                    "inline",
                                                    "graph.png",
                                                    {"0 multipart/related", "1 multipart/alternative",
                                                     "2 text/plain", "2 text/html", "1 image/png"}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HtmlBody, BadContentIdIsRefused)
{
    Server server;
    ASSERT_NE(server.port(), 0);
    QTemporaryDir dir;
    MailrunFileList files;
    files.AddItem(MailTest::writeFile(dir.filePath(QStringLiteral("g.png")), "x") +
                  QStringLiteral("\tcid:a b>"));
    auto agent = newAgent(server.port());
    agent->setMsgHtmlBody(QStringLiteral("<img src=\"cid:a b>\">"));
    agent->setMsgListOfFiles(&files);
    const Outcome outcome = runSession(*agent);
    ASSERT_EQ(outcome.errors.size(), 1);
    EXPECT_TRUE(outcome.errors.first().contains(QLatin1String("cid:a b>"))) << str(outcome.errors.first());
    EXPECT_TRUE(server.commands().isEmpty());
}

// --- Refused recipients as data, and a QUIT when none is left ---

TEST(RefusedRecipients, CodeAndTextPerRecipient)
{
    for (const bool allRefused : {false, true}) {
        Server server({"--reject", "bad@example.org", "--reject", "worse@example.org"});
        ASSERT_NE(server.port(), 0);
        auto agent = newAgent(server.port());
        agent->setMsgRecipient(allRefused
                                   ? QStringLiteral("bad@example.org; worse@example.org")
                                   : QStringLiteral("bad@example.org, bob@example.org, worse@example.org"));
        QStringList heard;
        QObject::connect(agent.get(), &MailrunAgent::RecipientRefused,
                         [&](const QString &address, int code, const QString &text) {
                             heard.append(address + QLatin1Char(' ') + QString::number(code) +
                                          QLatin1Char(' ') + text);
                         });
        const Outcome outcome = runSession(*agent);
        const QStringList expected{
            QStringLiteral("bad@example.org 550 550 5.1.1 <bad@example.org>: Recipient address rejected"),
            QStringLiteral(
                "worse@example.org 550 550 5.1.1 <worse@example.org>: Recipient address rejected")};
        EXPECT_EQ(heard, expected);
        QStringList listed;
        for (const QVariant &entry : agent->RefusedRecipients()) {
            const QVariantMap map = entry.toMap();
            listed.append(map.value(QStringLiteral("address")).toString() + QLatin1Char(' ') +
                          map.value(QStringLiteral("code")).toString() + QLatin1Char(' ') +
                          map.value(QStringLiteral("text")).toString());
        }
        EXPECT_EQ(listed, expected);
        if (!allRefused) {
            EXPECT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
            continue;
        }
        ASSERT_EQ(outcome.errors.size(), 1);
        EXPECT_TRUE(outcome.errors.first().contains(QLatin1String("bad@example.org:")));
        EXPECT_TRUE(outcome.errors.first().contains(QLatin1String("worse@example.org:")));
        // QUIT, then the connection closes.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return MailTest::countCommands(server.commands(), "QUIT") == 1; }, 30000))
            << str(server.commands());
        EXPECT_EQ(MailTest::countCommands(server.commands(), "DATA"), 0);
    }
}
} // namespace

// --- Several messages on one connection, and delivery status notifications ---

namespace
{
bool sendAndWait(MailrunAgent &agent, int &overs, QStringList &errors)
{
    const int before = overs;
    agent.SendMessage();
    return QTest::qWaitFor([&] { return overs > before || !errors.isEmpty(); }, 60000) && errors.isEmpty();
}
} // namespace

// The scripted server offers DSN and takes two messages on one connection, the second after RSET.
TEST(KeepOpen, NextMessageAfterRsetWithDsn)
{
    const QStringList message{"S: 250 ok",       "C: RCPT TO:<bob@example.org> NOTIFY=FAILURE,DELAY",
                              "S: 250 ok",       "C: DATA",
                              "S: 354 go ahead", "D",
                              "S: 250 queued"};
    FakeSmtpServer server(QStringList{"S: 220 fake ready", "C: EHLO client.example.org",
                                      "S: 250-fake\\r\\n250-DSN\\r\\n250 8BITMIME",
                                      "C: MAIL FROM:<alice@example.org> RET=HDRS"} +
                          message +
                          QStringList{"C: RSET", "S: 250 ok", "C: MAIL FROM:<alice@example.org> RET=HDRS"} +
                          message + QStringList{"C: QUIT", "E"});
    auto agent = newAgent(server.port());
    agent->setUseEhlo(true);
    agent->setHeloName(QStringLiteral("client.example.org"));
    agent->setKeepOpen(true);
    agent->setDsnNotify(QStringLiteral("failure, delay"));
    agent->setDsnReturn(QStringLiteral("hdrs"));
    int overs = 0;
    QStringList errors;
    QObject::connect(agent.get(), &MailrunAgent::SessionOver, [&] { ++overs; });
    QObject::connect(agent.get(), &MailrunAgent::SessionError, [&](QString &text) { errors.append(text); });
    ASSERT_TRUE(sendAndWait(*agent, overs, errors))
        << str(errors.join(QLatin1Char('\n'))) << str(server.failure());
    agent->setMsgSubject(QStringLiteral("second"));
    ASSERT_TRUE(sendAndWait(*agent, overs, errors))
        << str(errors.join(QLatin1Char('\n'))) << str(server.failure());
    EXPECT_TRUE(server.data().contains("Subject:second"));
    agent->CloseSession();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.isDone() || !server.failure().isEmpty(); }, 30000));
    EXPECT_TRUE(server.failure().isEmpty()) << str(server.failure());
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(overs, 2);
}

TEST(KeepOpen, RealServerStoresBoth)
{
    Server server;
    ASSERT_NE(server.port(), 0);
    auto agent = newAgent(server.port());
    agent->setKeepOpen(true);
    agent->setDsnNotify(QStringLiteral("NEVER")); // aiosmtpd offers no DSN: nothing of it is sent
    for (const char *subject : {"one", "two", "three"}) {
        agent->setMsgSubject(QLatin1String(subject));
        const Outcome outcome = runSession(*agent);
        ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
    }
    agent->CloseSession();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return MailTest::countCommands(server.commands(), "QUIT") == 1; }, 30000))
        << str(server.commands());
    const QList<QByteArray> commands = server.commands();
    EXPECT_EQ(MailTest::countCommands(commands, "HELO "), 1);
    EXPECT_EQ(MailTest::countCommands(commands, "RSET"), 2);
    EXPECT_EQ(MailTest::countCommands(commands, "DATA"), 3);
    EXPECT_EQ(MailTest::countCommands(commands, "RCPT TO:<bob@example.org>"), 3);
    EXPECT_FALSE(server.wire().contains("NOTIFY="));
    EXPECT_EQ(server.stored(), 3);
    // Closed: the next message connects anew.
    agent->setMsgSubject(QStringLiteral("four"));
    const Outcome outcome = runSession(*agent);
    ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
    EXPECT_EQ(MailTest::countCommands(server.commands(), "HELO "), 2);
    agent->CloseSession();
}

TEST(Dsn, BadValuesAreRefused)
{
    for (const auto &[notify, ret] : {std::pair{"SUCCESS;FAILURE", ""}, std::pair{"NEVER,SUCCESS", ""},
                                      std::pair{"", "ALL"}, std::pair{"FAILURE\r\nRSET", ""}}) {
        Server server;
        ASSERT_NE(server.port(), 0);
        auto agent = newAgent(server.port());
        agent->setDsnNotify(QLatin1String(notify));
        agent->setDsnReturn(QLatin1String(ret));
        const Outcome outcome = runSession(*agent);
        ASSERT_EQ(outcome.errors.size(), 1) << notify << ret;
        EXPECT_TRUE(outcome.errors.first().contains(QLatin1String("Dsn"))) << str(outcome.errors.first());
        EXPECT_TRUE(server.commands().isEmpty());
    }
}
