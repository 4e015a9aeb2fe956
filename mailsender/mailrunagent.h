// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include "mailrunglobal.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

// MAILRUN_HEADLESS builds the control without its widget, for programs that show no window
// (mailrun-send): no QApplication, and neither Qt Gui nor Qt Widgets loaded.
#ifdef MAILRUN_HEADLESS
using MailrunAgentBase = QObject;
#else
#include <QWidget>
using MailrunAgentBase = QWidget;
#endif

class MailrunSession;
class MailrunSocket;
class PropertyBag;

// The mail-sender control. A host sets the properties, calls SendMessage and hears back
// through SessionOver or SessionError; progress and state go into properties of host
// objects. Invisible at run time; at design time a fixed 420 × 315 twips box.
class MAILRUN_EXPORT MailrunAgent final : public MailrunAgentBase
{
    Q_OBJECT
    Q_CLASSINFO("description:HostSMTP", "Адрес сервера SMTP")
    Q_CLASSINFO("description:PortSMTP", "Порт сервера SMTP")
    Q_CLASSINFO("description:Sender",
                "Почтовый адрес отправителя (используется для авторизации на сервере SMTP)")
    Q_CLASSINFO("description:msgSubject", "Тема сообщения")
    Q_CLASSINFO("description:msgRecipient", "Почтовый адрес получателя")
    Q_CLASSINFO("description:msgCc", "Адреса получателей копии (через «,» или «;»), в заголовке Cc")
    Q_CLASSINFO("description:msgBcc",
                "Адреса скрытых получателей (через «,» или «;»): получают письмо, но ни в одном заголовке не "
                "названы")
    Q_CLASSINFO("description:msgBody", "Тело сообщения")
    Q_CLASSINFO("description:msgBodyEncoding", "Кодировка тела сообщения")
    Q_CLASSINFO("description:ActivityLog", "Полное имя файла для вывода всего журнала SMTP-сессии")
    Q_CLASSINFO("description:ErrorLog",
                "Полное имя файла для вывода сообщений об ошибках, возникающих в ходе SMTP-сессии")
    Q_CLASSINFO("description:ProgressMeter",
                "Элемент управления, в котором будет отображаться ход SMTP-сессии")
    Q_CLASSINFO("description:MaxPropertyValue",
                "Максимальное значение свойства, переданного через ProgressMeterProperty")
    Q_CLASSINFO("description:StateBoard", "Элемент управления, в котором будет отображаться текстовая "
                                          "информация о ходе выполнения SMTP-сессии")
    Q_CLASSINFO("description:StateBoardProperty",
                "Имя свойства элемента управления, переданного через StateBoard")
    Q_CLASSINFO("description:BreakSession", "Позволяет экстренно прервать текущую SMTP-сессию")
    Q_CLASSINFO("description:ProgressMeterProperty",
                "Имя свойства элемента управления, переданного через ProgressMeter")
    Q_CLASSINFO("description:About", "Shows info about author and license")
    Q_CLASSINFO("description:msgListOfFilesName",
                "Имя списка (ListBox/ComboBox) на той же форме, передаваемого через msgListOfFiles")
    Q_CLASSINFO("description:ProgressMeterName",
                "Имя элемента управления на той же форме, передаваемого через ProgressMeter")
    Q_CLASSINFO("description:StateBoardName",
                "Имя элемента управления на той же форме, передаваемого через StateBoard")
    Q_CLASSINFO("description:Security", "Защита соединения: None (нет), StartTls (порт 587) или ImplicitTls "
                                        "(порт 465); сертификат сервера проверяется всегда")
    Q_CLASSINFO("description:TlsCaFile",
                "Файл PEM с сертификатами центров сертификации, которым доверять помимо системных")
    Q_CLASSINFO("description:UserName", "Имя пользователя для авторизации на сервере SMTP (только через TLS)")
    Q_CLASSINFO("description:Password",
                "Пароль (или маркер доступа OAuth 2.0) для авторизации; нигде не сохраняется")
    Q_CLASSINFO("description:AuthMethod", "Способ авторизации: Auto (PLAIN, затем LOGIN), XOAuth2 или "
                                          "OAuthBearer (маркер доступа OAuth 2.0 в Password)")
    Q_CLASSINFO("description:UseEhlo", "Приветствовать сервер командой EHLO вместо HELO")
    Q_CLASSINFO("description:EncodeHeaders",
                "Кодировать тему и имена вложений не из ASCII по RFC 2047/2231 в кодировке тела")
    Q_CLASSINFO("description:LossyCharset",
                "Отправлять символы, которых нет в кодировке windows-1251 или KOI8-R, как «?» вместо "
                "ошибки")
    Q_CLASSINFO("description:TimeoutSeconds",
                "Сколько секунд ждать каждого ответа сервера; 0 — ждать без ограничения")
    Q_CLASSINFO("description:HeloName",
                "Имя этой машины в HELO/EHLO (полное доменное имя); пусто — как раньше")
    Q_CLASSINFO("description:EnvelopeFrom",
                "Адрес для MAIL FROM (куда придут уведомления о недоставке); пусто — Sender")
    Q_CLASSINFO("description:KeepOpen",
                "Не закрывать соединение после письма: следующий SendMessage пойдёт по нему после RSET; "
                "CloseSession закрывает")
    Q_CLASSINFO(
        "description:DsnNotify",
        "Уведомления о доставке (NOTIFY=, если сервер предлагает DSN): NEVER или SUCCESS,FAILURE,DELAY")
    Q_CLASSINFO("description:DsnReturn",
                "Что вернуть в уведомлении (RET=): FULL или HDRS; пусто — на усмотрение сервера")
    Q_CLASSINFO("description:msgHeaders",
                "Свои поля заголовка письма, по одному «Имя: значение» в строке списка")
    Q_CLASSINFO("description:msgHtmlBody",
                "Тело письма в HTML (msgBody идёт рядом как простой текст); картинки — файлы msgListOfFiles "
                "с «<Tab>cid:имя», в HTML — src=\"cid:имя\"")

    Q_PROPERTY(QString HostSMTP READ HostSMTP WRITE setHostSMTP NOTIFY HostSMTPChanged)
    Q_PROPERTY(int PortSMTP READ PortSMTP WRITE setPortSMTP NOTIFY PortSMTPChanged)
    Q_PROPERTY(QString Sender READ Sender WRITE setSender NOTIFY SenderChanged)
    Q_PROPERTY(QString msgSubject READ msgSubject WRITE setMsgSubject NOTIFY msgSubjectChanged)
    Q_PROPERTY(QString msgRecipient READ msgRecipient WRITE setMsgRecipient NOTIFY msgRecipientChanged)
    Q_PROPERTY(QString msgCc READ msgCc WRITE setMsgCc NOTIFY msgCcChanged)
    Q_PROPERTY(QString msgBcc READ msgBcc WRITE setMsgBcc NOTIFY msgBccChanged)
    Q_PROPERTY(QString msgBody READ msgBody WRITE setMsgBody NOTIFY msgBodyChanged)
    Q_PROPERTY(MAIL_ENCODING msgBodyEncoding READ msgBodyEncoding WRITE setMsgBodyEncoding NOTIFY
                   msgBodyEncodingChanged)
    Q_PROPERTY(QObject *msgListOfFiles READ msgListOfFiles WRITE setMsgListOfFiles NOTIFY
                   msgListOfFilesChanged DESIGNABLE false)
    Q_PROPERTY(QString ActivityLog READ ActivityLog WRITE setActivityLog NOTIFY ActivityLogChanged)
    Q_PROPERTY(QString ErrorLog READ ErrorLog WRITE setErrorLog NOTIFY ErrorLogChanged)
    Q_PROPERTY(QObject *ProgressMeter READ ProgressMeter WRITE setProgressMeter NOTIFY ProgressMeterChanged
                   DESIGNABLE false)
    Q_PROPERTY(int MaxPropertyValue READ MaxPropertyValue WRITE setMaxPropertyValue NOTIFY
                   MaxPropertyValueChanged DESIGNABLE false)
    Q_PROPERTY(
        QObject *StateBoard READ StateBoard WRITE setStateBoard NOTIFY StateBoardChanged DESIGNABLE false)
    Q_PROPERTY(QString StateBoardProperty READ StateBoardProperty WRITE setStateBoardProperty NOTIFY
                   StateBoardPropertyChanged DESIGNABLE false)
    Q_PROPERTY(QString ProgressMeterProperty READ ProgressMeterProperty WRITE setProgressMeterProperty NOTIFY
                   ProgressMeterPropertyChanged DESIGNABLE false)
    // The object properties by the objectName of a widget of the same form, for forms made in a
    // designer; found when the form has loaded (or at first use). Reads the name of the object held.
    Q_PROPERTY(QString msgListOfFilesName READ msgListOfFilesName WRITE setMsgListOfFilesName NOTIFY
                   msgListOfFilesChanged)
    Q_PROPERTY(QString ProgressMeterName READ ProgressMeterName WRITE setProgressMeterName NOTIFY
                   ProgressMeterChanged)
    Q_PROPERTY(QString StateBoardName READ StateBoardName WRITE setStateBoardName NOTIFY StateBoardChanged)
    // Optional properties for today's servers; their defaults keep the plain conversation.
    Q_PROPERTY(MAIL_SECURITY Security READ Security WRITE setSecurity NOTIFY SecurityChanged)
    Q_PROPERTY(QString TlsCaFile READ TlsCaFile WRITE setTlsCaFile NOTIFY TlsCaFileChanged)
    Q_PROPERTY(QString UserName READ UserName WRITE setUserName NOTIFY UserNameChanged)
    // Write-only and never stored: a form, a property dump or a bag never sees it.
    Q_PROPERTY(
        QString Password READ Password WRITE setPassword NOTIFY PasswordChanged DESIGNABLE false STORED false)
    Q_PROPERTY(MAIL_AUTH AuthMethod READ AuthMethod WRITE setAuthMethod NOTIFY AuthMethodChanged)
    Q_PROPERTY(bool UseEhlo READ UseEhlo WRITE setUseEhlo NOTIFY UseEhloChanged)
    Q_PROPERTY(bool EncodeHeaders READ EncodeHeaders WRITE setEncodeHeaders NOTIFY EncodeHeadersChanged)
    Q_PROPERTY(bool LossyCharset READ LossyCharset WRITE setLossyCharset NOTIFY LossyCharsetChanged)
    Q_PROPERTY(int TimeoutSeconds READ TimeoutSeconds WRITE setTimeoutSeconds NOTIFY TimeoutSecondsChanged)
    Q_PROPERTY(bool KeepOpen READ KeepOpen WRITE setKeepOpen NOTIFY KeepOpenChanged)
    Q_PROPERTY(QString DsnNotify READ DsnNotify WRITE setDsnNotify NOTIFY DsnNotifyChanged)
    Q_PROPERTY(QString DsnReturn READ DsnReturn WRITE setDsnReturn NOTIFY DsnReturnChanged)
    Q_PROPERTY(QString HeloName READ HeloName WRITE setHeloName NOTIFY HeloNameChanged)
    Q_PROPERTY(QString EnvelopeFrom READ EnvelopeFrom WRITE setEnvelopeFrom NOTIFY EnvelopeFromChanged)
    Q_PROPERTY(QStringList msgHeaders READ msgHeaders WRITE setMsgHeaders NOTIFY msgHeadersChanged)
    Q_PROPERTY(QString msgHtmlBody READ msgHtmlBody WRITE setMsgHtmlBody NOTIFY msgHtmlBodyChanged)
    // Set only where the control is being placed on a form (a designer); never stored.
    Q_PROPERTY(bool designTime READ isDesignTime WRITE setDesignTime DESIGNABLE false STORED false)

public:
    enum MAIL_ENCODING : qint32 { WIN_1251 = 0, KOI8_R = 1, UTF_8 = 2 };
    Q_ENUM(MAIL_ENCODING)
    enum MAIL_SECURITY : qint32 { None = 0, StartTls = 1, ImplicitTls = 2 };
    Q_ENUM(MAIL_SECURITY)
    // Auto: AUTH PLAIN, or LOGIN when PLAIN is not offered. The OAuth 2.0 methods take an access
    // token in Password: XOAUTH2, or OAUTHBEARER (RFC 7628).
    enum MAIL_AUTH : qint32 { Auto = 0, XOAuth2 = 1, OAuthBearer = 2 };
    Q_ENUM(MAIL_AUTH)

    // The design size in twips.
    static constexpr int DesignWidthTwips = 420;
    static constexpr int DesignHeightTwips = 315;

    explicit MailrunAgent(MailrunAgentBase *parent = nullptr);
    ~MailrunAgent() override;

    QString HostSMTP() const { return m_HostSMTP; }
    void setHostSMTP(const QString &value);
    int PortSMTP() const { return m_PortSMTP; }
    // Any TCP port; a negative value (a signed 16-bit port from an old design) reads as its 16 bits.
    void setPortSMTP(int value);
    QString Sender() const { return m_Sender; }
    void setSender(const QString &value);
    QString msgSubject() const { return m_msgSubject; }
    void setMsgSubject(const QString &value);
    QString msgRecipient() const { return m_msgRecipient; }
    void setMsgRecipient(const QString &value);
    QString msgCc() const { return m_msgCc; }
    void setMsgCc(const QString &value);
    QString msgBcc() const { return m_msgBcc; }
    void setMsgBcc(const QString &value);
    QString msgBody() const { return m_msgBody; }
    void setMsgBody(const QString &value);
    MAIL_ENCODING msgBodyEncoding() const { return m_msgBodyEncoding; }
    void setMsgBodyEncoding(MAIL_ENCODING value);
    QObject *msgListOfFiles() const;
    void setMsgListOfFiles(QObject *value);
    QString ActivityLog() const { return m_ActivityLog; }
    void setActivityLog(const QString &value);
    QString ErrorLog() const { return m_ErrorLog; }
    void setErrorLog(const QString &value);
    QObject *ProgressMeter() const;
    void setProgressMeter(QObject *value);
    int MaxPropertyValue() const { return m_MaxPropertyValue; }
    void setMaxPropertyValue(int value);
    QObject *StateBoard() const;
    void setStateBoard(QObject *value);
    QString StateBoardProperty() const { return m_StateBoardProperty; }
    void setStateBoardProperty(const QString &value);
    QString ProgressMeterProperty() const { return m_ProgressMeterProperty; }
    void setProgressMeterProperty(const QString &value);

    MAIL_SECURITY Security() const { return m_Security; }
    void setSecurity(MAIL_SECURITY value);
    QString TlsCaFile() const { return m_TlsCaFile; }
    void setTlsCaFile(const QString &value);
    QString UserName() const { return m_UserName; }
    void setUserName(const QString &value);
    QString Password() const { return {}; }
    void setPassword(const QString &value);
    MAIL_AUTH AuthMethod() const { return m_AuthMethod; }
    void setAuthMethod(MAIL_AUTH value);
    bool UseEhlo() const { return m_UseEhlo; }
    void setUseEhlo(bool value);
    bool EncodeHeaders() const { return m_EncodeHeaders; }
    void setEncodeHeaders(bool value);
    bool LossyCharset() const { return m_LossyCharset; }
    void setLossyCharset(bool value);
    int TimeoutSeconds() const { return m_TimeoutSeconds; }
    void setTimeoutSeconds(int value);
    // After an accepted message the connection stays open; SendMessage on it sends the next
    // message after RSET, CloseSession() says QUIT.
    bool KeepOpen() const { return m_KeepOpen; }
    void setKeepOpen(bool value);
    // RFC 3461, sent only when the server offers DSN: NOTIFY= of every RCPT TO ("NEVER", or
    // "SUCCESS", "FAILURE", "DELAY" joined by commas) and RET= of MAIL FROM ("FULL" or "HDRS").
    QString DsnNotify() const { return m_DsnNotify; }
    void setDsnNotify(const QString &value);
    QString DsnReturn() const { return m_DsnReturn; }
    void setDsnReturn(const QString &value);
    // The HELO or EHLO argument; empty: the sender's local part with HELO, this machine's name
    // or address literal with EHLO.
    QString HeloName() const { return m_HeloName; }
    void setHeloName(const QString &value);
    // The reverse path of MAIL FROM ("<>" for none); empty: Sender's address.
    QString EnvelopeFrom() const { return m_EnvelopeFrom; }
    void setEnvelopeFrom(const QString &value);
    // The host's own header fields, "Name: value" each; none of those the control writes.
    QStringList msgHeaders() const { return m_msgHeaders; }
    void setMsgHeaders(const QStringList &value);
    // An HTML body beside msgBody; items of msgListOfFiles followed by a Tab and "cid:NAME" are
    // its inline pictures (src="cid:NAME"); a Tab and "inline" takes the file name as NAME.
    QString msgHtmlBody() const { return m_msgHtmlBody; }
    void setMsgHtmlBody(const QString &value);
    // The recipients the server refused in the last session: maps of "address", "code" (0 for
    // a malformed reply) and "text".
    Q_INVOKABLE QVariantList RefusedRecipients() const;
    // AUTH is sent when a user name is set or an OAuth 2.0 method is chosen.
    bool usesAuth() const { return !m_UserName.isEmpty() || m_AuthMethod != Auto; }
    // EHLO is on when asked for, and whenever TLS or AUTH need it.
    bool usesEhlo() const { return m_UseEhlo || m_Security != None || usesAuth(); }

    QString msgListOfFilesName() const { return m_files.name(); }
    void setMsgListOfFilesName(const QString &name);
    QString ProgressMeterName() const { return m_meter.name(); }
    void setProgressMeterName(const QString &name);
    QString StateBoardName() const { return m_board.name(); }
    void setStateBoardName(const QString &name);
    // Finds the objects named by the three name properties; a name the form lacks reads as none,
    // with one warning. Runs by itself once the loading form returns to the event loop.
    Q_INVOKABLE void resolveObjectNames();

    bool isDesignTime() const { return m_designTime; }
    void setDesignTime(bool designTime);

    // Starts a session; outcomes arrive only through the two signals. Returns an empty QVariant.
    Q_INVOKABLE QVariant SendMessage();
    // Asks the running session to stop at its next step. Returns an empty QVariant.
    Q_INVOKABLE QVariant BreakSession();
    // Says QUIT on a connection kept open (KeepOpen); a running session closes after its
    // message instead. Returns an empty QVariant.
    Q_INVOKABLE QVariant CloseSession();
    Q_INVOKABLE void About();

    // The container's persistence: defaults for a new control, the sixteen bag keys and the
    // keys of the optional properties after them.
    Q_INVOKABLE void InitProperties();
    void ReadProperties(PropertyBag &bag);
    void WriteProperties(PropertyBag &bag) const;

    // Shows a percentage (or -1: leave it) and a text (or empty: leave it) on the host objects.
    void ShowState(int value, const QString &text);
    void WriteActivityLog(const QString &line) const;
    void WriteErrorLog(const QString &line) const;

    MailrunSocket *Winsock1() const { return m_Winsock1; }
    MailrunSession *session() const { return m_session; }

    static int normalizedPort(qint64 value);

#ifndef MAILRUN_HEADLESS
    void setVisible(bool visible) override;
#endif

signals:
    void SessionOver();
    // A handler may change the text; the changed text is what the error log receives.
    void SessionError(QString &errMsg);

    void HostSMTPChanged();
    void PortSMTPChanged();
    void SenderChanged();
    void msgSubjectChanged();
    void msgRecipientChanged();
    void msgCcChanged();
    void msgBccChanged();
    void msgBodyChanged();
    void msgBodyEncodingChanged();
    void msgListOfFilesChanged();
    void ActivityLogChanged();
    void ErrorLogChanged();
    void ProgressMeterChanged();
    void MaxPropertyValueChanged();
    void StateBoardChanged();
    void StateBoardPropertyChanged();
    void ProgressMeterPropertyChanged();
    void SecurityChanged();
    void TlsCaFileChanged();
    void UserNameChanged();
    void PasswordChanged();
    void AuthMethodChanged();
    void UseEhloChanged();
    void EncodeHeadersChanged();
    void LossyCharsetChanged();
    void TimeoutSecondsChanged();
    void KeepOpenChanged();
    void DsnNotifyChanged();
    void DsnReturnChanged();
    void HeloNameChanged();
    void EnvelopeFromChanged();
    void msgHeadersChanged();
    void msgHtmlBodyChanged();
    // The server refused the OAuth 2.0 token (AuthMethod XOAuth2 or OAuthBearer). A handler may
    // set `token` to a fresh one: the session logs in again with it, once, before it fails.
    void TokenRefused(QString &token);
    // The server refused one recipient (RCPT TO); the session goes on while another is taken.
    void RecipientRefused(const QString &address, int code, const QString &text);
    // Any property write, for a container that marks its design as modified.
    void propertyChanged(const QString &name);

protected:
    bool event(QEvent *event) override;
#ifndef MAILRUN_HEADLESS
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
#endif

private:
    // An object property: the object held, or the name it is to be found by.
    struct ObjectRef
    {
        QPointer<QObject> object;
        QString objectName;
        bool warned = false;
        QString name() const { return object ? object->objectName() : objectName; }
    };

    void changed(const char *name);
    void applyDesignSize();
    QObject *resolve(ObjectRef &ref, const char *property) const;
    void setRef(ObjectRef &ref, QObject *object);
    void setRefName(ObjectRef &ref, const QString &name);
    void scheduleResolve();

    QString m_HostSMTP;
    int m_PortSMTP = 25;
    QString m_Sender;
    QString m_msgSubject;
    QString m_msgRecipient;
    QString m_msgCc;
    QString m_msgBcc;
    QString m_msgBody;
    MAIL_ENCODING m_msgBodyEncoding = WIN_1251;
    mutable ObjectRef m_files; // msgListOfFiles
    QString m_ActivityLog;
    QString m_ErrorLog;
    mutable ObjectRef m_meter; // ProgressMeter
    int m_MaxPropertyValue = 100;
    mutable ObjectRef m_board; // StateBoard
    QString m_StateBoardProperty = QStringLiteral("Text");
    QString m_ProgressMeterProperty = QStringLiteral("Value");
    MAIL_SECURITY m_Security = None;
    QString m_TlsCaFile;
    QString m_UserName;
    QString m_Password;
    MAIL_AUTH m_AuthMethod = Auto;
    bool m_UseEhlo = false;
    bool m_EncodeHeaders = false;
    bool m_LossyCharset = false;
    int m_TimeoutSeconds = 0;
    bool m_KeepOpen = false;
    QString m_DsnNotify;
    QString m_DsnReturn;
    QString m_HeloName;
    QString m_EnvelopeFrom;
    QStringList m_msgHeaders;
    QString m_msgHtmlBody;
    bool m_designTime = false;
    bool m_resolveScheduled = false;

    friend class MailrunSession; // the one reader of the password
    MailrunSocket *m_Winsock1 = nullptr;
    MailrunSession *m_session = nullptr;
};
