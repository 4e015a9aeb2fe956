// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"
#include "smtpreply.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include "mimemessage.h"

#include <memory>

class MailrunAgent;
class MailrunSocket;
class QTimer;

namespace Mailrun
{
class MessageSource;
class ScramSha256;
} // namespace Mailrun

// One SMTP conversation at a time on the control's socket: each whole reply advances the
// state; every failure goes through reportFailure().
class MailrunSession final : public QObject
{
    Q_OBJECT

public:
    enum State {
        AwaitGreeting = 0,
        HeloSent = 1,
        MailFromSent = 2,
        RcptToSent = 3,
        DataSent = 4,
        MessageSent = 5,
        QuitSent = 6,
        // Beyond the plain conversation: EHLO, TLS and authentication.
        EhloSent = 7,
        StartTlsSent = 8,
        TlsHandshake = 9,
        AuthPlainSent = 10,
        AuthLoginSent = 11,
        AuthUserSent = 12,
        AuthPasswordSent = 13,
        AuthOAuthSent = 14,      // AUTH XOAUTH2 or OAUTHBEARER with the token
        AuthOAuthErrorSent = 15, // the answer to the server's error challenge
        RsetSent = 16,           // the next message on a connection kept open
        Idle = 17,               // a message went out; the connection waits for the next one
        AuthScramSent = 18,      // AUTH SCRAM-SHA-256 with the client's first message
        AuthScramProofSent = 19, // the client's proof
        AuthScramDoneSent = 20,  // the server's proof checked
    };
    Q_ENUM(State)

    enum class Failure {
        NoHost,
        Busy,
        LineBreak,
        ConnectFailed,
        SocketError,
        SmtpReply,
        BadSender,
        BadRecipient,
        Aborted,
        ListType,
        ListEmpty,
        AttachmentMissing,
        NulCharacter,
        ReplyTooLong,
        AttachmentChanged,
        BadValue, // the whole text is the detail
        BadSecurity,
        CaFile,
        AuthWithoutTls,
        BadCredentials,
        NoStartTls,
        TlsInjection,
        TlsFailed,
        NoAuthMechanism,
        AuthRejected,
        Timeout,
    };

    MailrunSession(MailrunAgent &agent, MailrunSocket &socket);
    ~MailrunSession() override;

    void start();
    void requestAbort() { m_abortRequested = true; }
    // QUIT on a connection kept open; a running session closes after its message instead.
    void closeSession();
    bool isIdle() const { return m_idle; }

    bool isRunning() const { return m_running; }
    State state() const { return m_state; }
    int lastPercent() const { return m_lastPercent; }
    qint64 messageLength() const { return m_messageLength; }
    qint64 bytesSent() const { return m_bytesSent; }
    bool abortRequested() const { return m_abortRequested; }
    QString errorText() const { return m_errorText; }
    // Addresses of msgRecipient: split at commas and semicolons, blanks removed, empty ones left out.
    static QStringList recipientList(const QString &recipients);
    // Recipients the server refused in the last session.
    QStringList rejectedRecipients() const { return m_rejected; }
    struct Refusal
    {
        QString address;
        int code = 0;
        QString text; // the reply's text, its lines joined by blanks
    };
    QList<Refusal> refusals() const { return m_refusals; }

    static QString failureText(Failure failure, const QString &detail = {});

    static void InitTables();

private:
    // Where the message is between the reply to DATA and the reply to the message.
    enum class Transfer { None, Composing, Sending, Sent };

    void onDataArrival();
    void onIdleData();
    void leaveIdle();
    void onError(int number, const QString &description);
    void onSendProgress(qint64 bytesSent, qint64 bytesRemaining);
    void onSendComplete();

    bool handleReply(const Mailrun::SmtpReply &reply);
    void failOutOfTurn();
    bool handleRecipientReply(const Mailrun::SmtpReply &reply);
    bool handleExtendedReply(const Mailrun::SmtpReply &reply);
    bool handleScramReply(const Mailrun::SmtpReply &reply);
    void sendOAuth();
    bool tokenRefused(const QString &refusal);
    bool afterEhlo(const Mailrun::SmtpReply &reply);
    bool startAuth(const Mailrun::SmtpReply &reply);
    bool checkOAuth();
    QByteArray oauthMessage() const;
    void sendMailFrom();
    void sendRecipient();
    void onEncrypted();
    void onTlsFailed(const QString &reasons);
    void onReplyTimeout();
    void armReplyTimer();
    bool checkSecurity();
    QString ehloDomain() const;
    QString redacted(QString text) const;
    void sendCommand(const QString &command, const QString &logged);
    void sendEnvelopeCommand(const QString &command);
    QString firstUtf8Address() const;
    void sendWire(const QByteArray &wire, const QString &logged);
    void startMessage();
    Mailrun::MessageParts messageParts() const;
    void onSourceFailed();
    bool showSourceProgress();
    bool awaitingReply();
    void finish();
    void reportFailure(Failure failure, const QString &detail = {});
    void raiseError(Failure failure, const QString &detail = {});
    void closeSocket();
    bool showState(int value, const QString &text);
    void activity(const QString &line);
    QString lineBreakProblem() const;
    QString charsetProblem() const;
    QString headersProblem() const;
    static QString contentIdProblem(const QString &id);
    bool refuseBadValue(const char *property, const QString &value);
    void wipeSecrets();

    MailrunAgent &m_agent;
    MailrunSocket &m_socket;
    State m_state = AwaitGreeting;
    Transfer m_transfer = Transfer::None;
    bool m_running = false;
    bool m_abortRequested = false;
    int m_lastPercent = 0;
    qint64 m_messageLength = 0;
    qint64 m_bytesSent = 0;
    QString m_errorText;
    Mailrun::SmtpReplyAssembler m_replies;
    std::shared_ptr<Mailrun::MessageSource> m_source;
    int m_sourceTextsShown = 0;
    QStringList m_recipients;
    qsizetype m_recipientIndex = 0;
    QStringList m_rejected;
    QList<Refusal> m_refusals;
    bool m_idle = false; // open after a message, for the next one (KeepOpen)
    bool m_closeRequested = false;
    bool m_dsnOffered = false;   // DSN in the last EHLO reply
    bool m_tokenRenewed = false; // the host was asked for a fresh OAuth token in this session
    QString m_dsnNotify;         // NOTIFY= and RET= of this session, checked at its start
    QString m_dsnReturn;
    bool m_inTurn = false; // handling a well-formed reply: the server awaits a command, so QUIT may go
    QString m_helloDomain;
    qint64 m_sizeLimit = -1; // SIZE of the last EHLO reply: -1 not offered, 0 no fixed limit
    bool m_eightBitMime = false;
    bool m_smtpUtf8Offered = false; // SMTPUTF8 in the last EHLO reply
    QString m_utf8Address;          // the first envelope address beyond ASCII: the session needs SMTPUTF8
    bool m_tlsActive = false;
    QStringList m_secrets; // the password and its AUTH forms, never shown; wiped when the session ends
    QString m_password;    // the session's own copy, wiped once AUTH has been sent
    QString m_oauthError;  // what the server's error challenge said, for the failure text
    QTimer *m_replyTimer = nullptr;
    std::unique_ptr<Mailrun::ScramSha256> m_scram;
};
