// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// Header fields beyond ASCII, against aiosmtpd: a UTF-8 message has them in UTF-8 (encoded words,
// or raw under SMTPUTF8), windows-1251 and KOI8-R messages keep the bytes they always had; every
// field decodes back with Python's email package.

#include "aiosmtpdserver.h"
#include "sessionoutcome.h"
#include "testfiles.h"

#include "mailsender/charset1251.h"
#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunfilelist.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace
{
using MailTest::Outcome;
using MailTest::readAll;
using MailTest::runSession;
using MailTest::scriptPath;

// Each run sends one message through a local aiosmtpd, for one combination of body charset,
// EncodeHeaders and greeting, and then checks the stored file two ways. decode_headers.py parses
// it with Python's email package and reports the fields as JSON, and the test compares the raw
// bytes directly. The Cyrillic subject, display name and attachment name force every header that
// carries them beyond ASCII. Combine builds 3 × 2 × 3 = 18 rows, and rowName names each one.
const QString Subject = QStringLiteral("Отчёт за сутки: ёлка");
const QString DisplayName = QStringLiteral("Алиса Тест");
const QString FileName = QStringLiteral("отчёт ёж.txt");

// The script gets 30 s. A timeout, a nonzero exit or output that is not a JSON object all give an
// empty object, and the ASSERT_FALSE(isEmpty) check reports that once instead of a run of missing
// fields.
QJsonObject decodeHeaders(const QString &path)
{
    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"), {scriptPath("decode_headers.py"), path});
    if (!check.waitForFinished(30000) || check.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(check.readAllStandardOutput()).object();
}

// Converting to std::string lets gtest compare and print mismatches as text.
std::string str(const QString &text)
{
    return text.toStdString();
}

// Helo turns EHLO off. Ehlo uses EHLO against a server without SMTPUTF8. SmtpUtf8 starts the
// server with --smtputf8 and uses a non-ASCII recipient. rowName indexes its names by the
// enumerator value, so the order here must match it.
enum class Greeting { Helo, Ehlo, SmtpUtf8 };

// Body charset (msgBodyEncoding) × EncodeHeaders × greeting.
using HeaderCase = std::tuple<int, bool, Greeting>;

class HeaderCharsets : public ::testing::TestWithParam<HeaderCase>
{
};

TEST_P(HeaderCharsets, FieldsDecodeBack)
{
    const auto [encoding, encode, greeting] = GetParam();
    // Only the SmtpUtf8 rows give the server --smtputf8.
    MailTest::AiosmtpdServer server(greeting == Greeting::SmtpUtf8 ? QStringList{"--smtputf8"}
                                                                   : QStringList{});
    // A zero port ends the test before any session is tried.
    ASSERT_NE(server.port(), 0);
    QTemporaryDir dir;
    // The attachment is named FileName, so its name in the MIME part is non-ASCII as well.
    QFile file(dir.filePath(FileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data\n");
    file.close();
    MailrunFileList files;
    files.AddItem(file.fileName());

    MailrunAgent agent;
    agent.setHostSMTP(QStringLiteral("127.0.0.1"));
    agent.setPortSMTP(server.port());
    const QString sender = DisplayName + QStringLiteral(" <alice@example.org>");
    agent.setSender(sender);
    // An address beyond ASCII makes the session use SMTPUTF8.
    const QString to = greeting == Greeting::SmtpUtf8 ? QStringLiteral("получатель@пример.рф")
                                                      : QStringLiteral("bob@example.org");
    agent.setMsgRecipient(QStringLiteral("Борис <") + to + QLatin1Char('>'));
    agent.setMsgSubject(Subject);
    agent.setMsgBody(QStringLiteral("ASCII body"));
    // The parameter is a plain int. rowName labels 0, 1 and 2 as win1251, koi8r and utf8, so those
    // labels hold only while the MAIL_ENCODING values keep that order.
    agent.setMsgBodyEncoding(static_cast<MailrunAgent::MAIL_ENCODING>(encoding));
    agent.setEncodeHeaders(encode);
    agent.setUseEhlo(greeting != Greeting::Helo);
    agent.setMsgListOfFiles(&files);

    // The session must finish (over). If it doesn't, every collected error is printed with the
    // failure.
    const Outcome outcome = runSession(agent);
    ASSERT_TRUE(outcome.over) << str(outcome.errors.join(QLatin1Char('\n')));
    // msg-1.eml is the first message the server stored, and each test starts its own server.
    const QString path = server.file(QStringLiteral("msg-1.eml"));
    const QJsonObject message = decodeHeaders(path);
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(message.value("defects").toInt(), 0);
    EXPECT_EQ(str(message.value("subject").toString()), str(Subject));
    EXPECT_EQ(str(message.value("from_name").toString()), str(DisplayName));
    EXPECT_EQ(str(message.value("from_address").toString()), "alice@example.org");
    // The recipient is compared in full, including the internationalized address on SmtpUtf8 rows.
    EXPECT_EQ(str(message.value("to").toArray().at(0).toString()), str(to));
    const QJsonObject attachment = message.value("files").toArray().at(0).toObject();
    EXPECT_EQ(str(attachment.value("filename").toString()), str(FileName));

    const QByteArray raw = readAll(path);
    // The UTF-8 rows end inside this branch. The checks on raw bytes below apply only to
    // windows-1251 and KOI8-R.
    if (encoding == MailrunAgent::UTF_8) {
        // Every line ASCII; under SMTPUTF8 valid UTF-8.
        if (greeting == Greeting::SmtpUtf8) {
            EXPECT_TRUE(message.value("utf8").toBool());
        } else {
            EXPECT_TRUE(message.value("ascii").toBool());
        }
        // Readers that know no RFC 2231 get the name from the encoded words.
        if (encode || greeting != Greeting::SmtpUtf8) {
            EXPECT_EQ(str(attachment.value("filename_2047").toString()), str(FileName));
        }
        return;
    }
    // windows-1251 and KOI8-R messages: the bytes of before.
    const QByteArray charset = encoding == MailrunAgent::KOI8_R ? "koi8-r" : "windows-1251";
    // Encoded rows need a Base64 encoded word in the declared charset. Raw rows need the exact
    // bytes of Charset1251::encode right after the colon, followed by CRLF.
    EXPECT_TRUE(raw.contains(encode ? "\nSubject: =?" + charset + "?B?"
                                    : "\nSubject:" + Mailrun::Charset1251::encode(Subject) + "\r\n"));
    // From must be the very first line of the file. Under SMTPUTF8 it is the sender in UTF-8, and
    // otherwise the Charset1251 bytes, whatever EncodeHeaders says.
    const QByteArray from =
        "From: " + (greeting == Greeting::SmtpUtf8 ? sender.toUtf8() : Mailrun::Charset1251::encode(sender));
    EXPECT_TRUE(raw.startsWith(from + "\r\n")) << raw.left(80).toStdString();
}

// For example (1, true, Greeting::Ehlo) gives "koi8r_encoded_ehlo".
std::string rowName(const ::testing::TestParamInfo<HeaderCase> &info)
{
    static const char *const charsets[] = {"win1251", "koi8r", "utf8"};
    static const char *const greetings[] = {"helo", "ehlo", "smtputf8"};
    return std::string(charsets[std::get<0>(info.param)]) +
           (std::get<1>(info.param) ? "_encoded_" : "_raw_") +
           greetings[static_cast<int>(std::get<2>(info.param))];
}

// Values(0, 1, 2) are the body charsets that rowName names, and Bool() switches EncodeHeaders.
INSTANTIATE_TEST_SUITE_P(Rows, HeaderCharsets,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Bool(),
                                            ::testing::Values(Greeting::Helo, Greeting::Ehlo,
                                                              Greeting::SmtpUtf8)),
                         rowName);
} // namespace
