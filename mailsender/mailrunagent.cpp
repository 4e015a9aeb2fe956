// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "mailrunagent.h"

#include "hostobjects.h"
#include "mailfiles.h"
#ifndef MAILRUN_HEADLESS
#include "mailrunpicture.h"
#endif
#include "mailrunsession.h"
#include "mailrunsocket.h"
#include "propertybag.h"

#include <QEvent>

#ifndef MAILRUN_HEADLESS
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>
#endif

#include <cstring>

namespace
{
// A form made in a designer keeps the socket's protocol as a dynamic property of this name,
// since no declared property exposes it.
constexpr char ProtocolKey[] = "Protocol";

#ifndef MAILRUN_HEADLESS
const QString AboutMail = QStringLiteral("mailto:alembix@alembix.invalid?subject=Mailrun");

int twipsToPixels(int twips, int dpi)
{
    return (twips * dpi + 720) / 1440;
}
#endif
} // namespace

MailrunAgent::MailrunAgent(MailrunAgentBase *parent)
    : MailrunAgentBase(parent)
    , m_Winsock1(new MailrunSocket(this))
{
    m_session = new MailrunSession(*this, *m_Winsock1);
#ifndef MAILRUN_HEADLESS
    // Invisible unless placed on a form at design time.
    QWidget::setVisible(false);
#endif
}

MailrunAgent::~MailrunAgent() = default;

int MailrunAgent::normalizedPort(qint64 value)
{
    if (value < 0)
        return static_cast<int>(value & 0xFFFF);
    return static_cast<int>(std::min<qint64>(value, 65535));
}

void MailrunAgent::changed(const char *name)
{
    emit propertyChanged(QLatin1String(name));
}

// Every write notifies, even when the value is the same, as a container expects.
#define MAILRUN_STRING_SETTER(Setter, Name)                                                                  \
    void MailrunAgent::Setter(const QString &value)                                                          \
    {                                                                                                        \
        m_##Name = value;                                                                                    \
        emit Name##Changed();                                                                                \
        changed(#Name);                                                                                      \
    }

MAILRUN_STRING_SETTER(setHostSMTP, HostSMTP)
MAILRUN_STRING_SETTER(setSender, Sender)
MAILRUN_STRING_SETTER(setMsgSubject, msgSubject)
MAILRUN_STRING_SETTER(setMsgRecipient, msgRecipient)
MAILRUN_STRING_SETTER(setMsgCc, msgCc)
MAILRUN_STRING_SETTER(setMsgBcc, msgBcc)
MAILRUN_STRING_SETTER(setMsgBody, msgBody)
MAILRUN_STRING_SETTER(setActivityLog, ActivityLog)
MAILRUN_STRING_SETTER(setErrorLog, ErrorLog)
MAILRUN_STRING_SETTER(setStateBoardProperty, StateBoardProperty)
MAILRUN_STRING_SETTER(setProgressMeterProperty, ProgressMeterProperty)
MAILRUN_STRING_SETTER(setTlsCaFile, TlsCaFile)
MAILRUN_STRING_SETTER(setUserName, UserName)
MAILRUN_STRING_SETTER(setHeloName, HeloName)
MAILRUN_STRING_SETTER(setDsnNotify, DsnNotify)
MAILRUN_STRING_SETTER(setDsnReturn, DsnReturn)
MAILRUN_STRING_SETTER(setEnvelopeFrom, EnvelopeFrom)
MAILRUN_STRING_SETTER(setMsgHtmlBody, msgHtmlBody)
#undef MAILRUN_STRING_SETTER

void MailrunAgent::setPortSMTP(int value)
{
    m_PortSMTP = normalizedPort(value);
    emit PortSMTPChanged();
    changed("PortSMTP");
}

void MailrunAgent::setPassword(const QString &value)
{
    // The old value is overwritten before its memory goes back; the new one is a copy of its own,
    // so that no other string shares (and keeps) its buffer.
    if (!m_Password.isEmpty())
        explicit_bzero(m_Password.data(), static_cast<size_t>(m_Password.size()) * sizeof(QChar));
    m_Password = QString(value.constData(), value.size());
    emit PasswordChanged();
    changed("Password");
}

void MailrunAgent::setSecurity(MAIL_SECURITY value)
{
    m_Security = value;
    emit SecurityChanged();
    changed("Security");
}

void MailrunAgent::setAuthMethod(MAIL_AUTH value)
{
    m_AuthMethod = value;
    emit AuthMethodChanged();
    changed("AuthMethod");
}

void MailrunAgent::setUseEhlo(bool value)
{
    m_UseEhlo = value;
    emit UseEhloChanged();
    changed("UseEhlo");
}

void MailrunAgent::setEncodeHeaders(bool value)
{
    m_EncodeHeaders = value;
    emit EncodeHeadersChanged();
    changed("EncodeHeaders");
}

void MailrunAgent::setLossyCharset(bool value)
{
    m_LossyCharset = value;
    emit LossyCharsetChanged();
    changed("LossyCharset");
}

void MailrunAgent::setTimeoutSeconds(int value)
{
    m_TimeoutSeconds = value;
    emit TimeoutSecondsChanged();
    changed("TimeoutSeconds");
}

void MailrunAgent::setKeepOpen(bool value)
{
    m_KeepOpen = value;
    emit KeepOpenChanged();
    changed("KeepOpen");
}

QVariant MailrunAgent::CloseSession()
{
    m_session->closeSession();
    return {};
}

void MailrunAgent::setMsgHeaders(const QStringList &value)
{
    m_msgHeaders = value;
    emit msgHeadersChanged();
    changed("msgHeaders");
}

QVariantList MailrunAgent::RefusedRecipients() const
{
    QVariantList list;
    for (const MailrunSession::Refusal &refusal : m_session->refusals())
        list.append(QVariantMap{{QStringLiteral("address"), refusal.address},
                                {QStringLiteral("code"), refusal.code},
                                {QStringLiteral("text"), refusal.text}});
    return list;
}

void MailrunAgent::setMsgBodyEncoding(MAIL_ENCODING value)
{
    m_msgBodyEncoding = value;
    emit msgBodyEncodingChanged();
    changed("msgBodyEncoding");
}

void MailrunAgent::setMsgListOfFiles(QObject *value)
{
    setRef(m_files, value);
    emit msgListOfFilesChanged();
    changed("msgListOfFiles");
}

void MailrunAgent::setProgressMeter(QObject *value)
{
    setRef(m_meter, value);
    emit ProgressMeterChanged();
    changed("ProgressMeter");
}

void MailrunAgent::setMaxPropertyValue(int value)
{
    m_MaxPropertyValue = value;
    emit MaxPropertyValueChanged();
    changed("MaxPropertyValue");
}

void MailrunAgent::setStateBoard(QObject *value)
{
    setRef(m_board, value);
    emit StateBoardChanged();
    changed("StateBoard");
}

QObject *MailrunAgent::msgListOfFiles() const
{
    return resolve(m_files, "msgListOfFiles");
}

QObject *MailrunAgent::ProgressMeter() const
{
    return resolve(m_meter, "ProgressMeter");
}

QObject *MailrunAgent::StateBoard() const
{
    return resolve(m_board, "StateBoard");
}

void MailrunAgent::setMsgListOfFilesName(const QString &name)
{
    setRefName(m_files, name);
    emit msgListOfFilesChanged();
    changed("msgListOfFilesName");
}

void MailrunAgent::setProgressMeterName(const QString &name)
{
    setRefName(m_meter, name);
    emit ProgressMeterChanged();
    changed("ProgressMeterName");
}

void MailrunAgent::setStateBoardName(const QString &name)
{
    setRefName(m_board, name);
    emit StateBoardChanged();
    changed("StateBoardName");
}

// An object given by reference is held as such: once destroyed it reads as none, and its name
// is not looked up again.
void MailrunAgent::setRef(ObjectRef &ref, QObject *object)
{
    ref.object = object;
    ref.objectName.clear();
    ref.warned = false;
}

void MailrunAgent::setRefName(ObjectRef &ref, const QString &name)
{
    ref.object = nullptr;
    ref.objectName = name;
    ref.warned = false;
    if (!name.isEmpty())
        scheduleResolve();
}

// A form loader sets properties while the form is still being built, so the named widget may
// not exist yet; look once the loader has returned to the event loop.
void MailrunAgent::scheduleResolve()
{
    if (m_resolveScheduled)
        return;
    m_resolveScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resolveScheduled = false;
            resolveObjectNames();
        },
        Qt::QueuedConnection);
}

void MailrunAgent::resolveObjectNames()
{
    msgListOfFiles();
    ProgressMeter();
    StateBoard();
}

// The nearest match: the widgets of the control's own form before those of an enclosing window.
QObject *MailrunAgent::resolve(ObjectRef &ref, const char *property) const
{
    if (ref.object || ref.objectName.isEmpty())
        return ref.object.data();
    for (QObject *level = parent(); level; level = level->parent()) {
        QObject *found = level->objectName() == ref.objectName
                             ? level
                             : level->findChild<QObject *>(ref.objectName, Qt::FindChildrenRecursively);
        if (found) {
            ref.object = found;
            return found;
        }
    }
    // While a form is being edited a name may point at a widget not placed yet.
    if (!ref.warned && !m_designTime) {
        ref.warned = true;
        qWarning("Mailrun: %s names \"%s\", which the form does not have; left empty", property,
                 qPrintable(ref.objectName));
    }
    return nullptr;
}

void MailrunAgent::setDesignTime(bool designTime)
{
    m_designTime = designTime;
#ifndef MAILRUN_HEADLESS
    if (m_designTime) {
        applyDesignSize();
        // A form editor expects its widgets shown with their parent; this one starts hidden.
        if (parentWidget())
            QWidget::setVisible(true);
    } else {
        QWidget::setVisible(false);
    }
#endif
}

#ifndef MAILRUN_HEADLESS
void MailrunAgent::setVisible(bool visible)
{
    QWidget::setVisible(visible && m_designTime);
}

void MailrunAgent::applyDesignSize()
{
    setFixedSize(twipsToPixels(DesignWidthTwips, logicalDpiX()),
                 twipsToPixels(DesignHeightTwips, logicalDpiY()));
}
#endif

bool MailrunAgent::event(QEvent *event)
{
    if (event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == ProtocolKey) {
        const QVariant value = property(ProtocolKey);
        if (value.isValid())
            m_Winsock1->setProtocol(value.toInt());
    }
    return MailrunAgentBase::event(event);
}

#ifndef MAILRUN_HEADLESS
void MailrunAgent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_designTime)
        applyDesignSize();
}

void MailrunAgent::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Mailrun::paintPicture(painter, rect());
}
#endif

QVariant MailrunAgent::SendMessage()
{
    m_session->start();
    return {};
}

QVariant MailrunAgent::BreakSession()
{
    m_session->requestAbort();
    return {};
}

void MailrunAgent::About()
{
#ifndef MAILRUN_HEADLESS
    QDialog box(this);
    box.setObjectName(QStringLiteral("frmAbout"));
    box.setWindowTitle(QStringLiteral("About Mailrun"));
    box.setModal(true);
    auto *layout = new QVBoxLayout(&box);
    auto *text =
        new QLabel(QStringLiteral("<b>Mailrun</b><br>Элемент управления для отправки почты по SMTP.<br>"
                                  "Свободное программное обеспечение: GNU LGPL версии 3 или более поздней."),
                   &box);
    text->setObjectName(QStringLiteral("lblText"));
    layout->addWidget(text);
    auto *link =
        new QLabel(QStringLiteral("<a href=\"%1\">alembix@alembix.invalid</a>").arg(AboutMail), &box);
    link->setObjectName(QStringLiteral("lblMail"));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(link, &QLabel::linkActivated, &box,
            [](const QString &url) { QDesktopServices::openUrl(QUrl(url)); });
    layout->addWidget(link);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    layout->addWidget(buttons);
    box.exec();
#endif
}

void MailrunAgent::InitProperties()
{
    m_HostSMTP.clear();
    m_PortSMTP = 25;
    m_Sender.clear();
    m_msgSubject.clear();
    m_msgRecipient.clear();
    m_msgCc.clear();
    m_msgBcc.clear();
    m_msgBody.clear();
    m_msgBodyEncoding = WIN_1251;
    m_ActivityLog.clear();
    m_ErrorLog.clear();
    m_MaxPropertyValue = 100;
    m_StateBoardProperty = QStringLiteral("Text");
    m_ProgressMeterProperty = QStringLiteral("Value");
    m_Security = None;
    m_TlsCaFile.clear();
    m_UserName.clear();
    if (!m_Password.isEmpty())
        explicit_bzero(m_Password.data(), static_cast<size_t>(m_Password.size()) * sizeof(QChar));
    m_Password.clear();
    m_AuthMethod = Auto;
    m_UseEhlo = false;
    m_EncodeHeaders = false;
    m_LossyCharset = false;
    m_TimeoutSeconds = 0;
    m_KeepOpen = false;
    m_DsnNotify.clear();
    m_DsnReturn.clear();
    m_HeloName.clear();
    m_EnvelopeFrom.clear();
    m_msgHeaders.clear();
    m_msgHtmlBody.clear();
}

void MailrunAgent::ReadProperties(PropertyBag &bag)
{
    const QVariant none = PropertyBag::objectValue(nullptr);
    m_Winsock1->setProtocol(bag.ReadProperty(QStringLiteral("Protocol"), 0).toInt());
    if (dynamicPropertyNames().contains(ProtocolKey))
        setProperty(ProtocolKey, m_Winsock1->Protocol());
    m_HostSMTP = bag.ReadProperty(QStringLiteral("HostSMTP"), QString()).toString();
    m_PortSMTP = normalizedPort(bag.ReadProperty(QStringLiteral("PortSMTP"), 25).toLongLong());
    m_Sender = bag.ReadProperty(QStringLiteral("Sender"), QString()).toString();
    m_msgSubject = bag.ReadProperty(QStringLiteral("msgSubject"), QString()).toString();
    m_msgRecipient = bag.ReadProperty(QStringLiteral("msgRecipient"), QString()).toString();
    m_msgBody = bag.ReadProperty(QStringLiteral("msgBody"), QString()).toString();
    m_msgBodyEncoding =
        static_cast<MAIL_ENCODING>(bag.ReadProperty(QStringLiteral("msgBodyEncoding"), 0).toInt());
    setRef(m_files, bag.ReadProperty(QStringLiteral("msgListOfFiles"), none).value<QObject *>());
    m_ActivityLog = bag.ReadProperty(QStringLiteral("ActivityLog"), QString()).toString();
    m_ErrorLog = bag.ReadProperty(QStringLiteral("ErrorLog"), QString()).toString();
    setRef(m_meter, bag.ReadProperty(QStringLiteral("ProgressMeter"), none).value<QObject *>());
    m_MaxPropertyValue = bag.ReadProperty(QStringLiteral("MaxPropertyValue"), 100).toInt();
    setRef(m_board, bag.ReadProperty(QStringLiteral("StateBoard"), none).value<QObject *>());
    m_StateBoardProperty =
        bag.ReadProperty(QStringLiteral("StateBoardProperty"), QStringLiteral("Text")).toString();
    m_ProgressMeterProperty =
        bag.ReadProperty(QStringLiteral("ProgressMeterProperty"), QStringLiteral("Value")).toString();
    // Bags saved before these properties existed lack the keys and give the defaults.
    m_Security = static_cast<MAIL_SECURITY>(bag.ReadProperty(QStringLiteral("Security"), 0).toInt());
    m_TlsCaFile = bag.ReadProperty(QStringLiteral("TlsCaFile"), QString()).toString();
    m_UserName = bag.ReadProperty(QStringLiteral("UserName"), QString()).toString();
    m_UseEhlo = bag.ReadProperty(QStringLiteral("UseEhlo"), false).toBool();
    m_EncodeHeaders = bag.ReadProperty(QStringLiteral("EncodeHeaders"), false).toBool();
    m_TimeoutSeconds = bag.ReadProperty(QStringLiteral("TimeoutSeconds"), 0).toInt();
    m_LossyCharset = bag.ReadProperty(QStringLiteral("LossyCharset"), false).toBool();
    m_msgCc = bag.ReadProperty(QStringLiteral("msgCc"), QString()).toString();
    m_msgBcc = bag.ReadProperty(QStringLiteral("msgBcc"), QString()).toString();
    m_AuthMethod = static_cast<MAIL_AUTH>(bag.ReadProperty(QStringLiteral("AuthMethod"), 0).toInt());
    m_HeloName = bag.ReadProperty(QStringLiteral("HeloName"), QString()).toString();
    m_KeepOpen = bag.ReadProperty(QStringLiteral("KeepOpen"), false).toBool();
    m_DsnNotify = bag.ReadProperty(QStringLiteral("DsnNotify"), QString()).toString();
    m_DsnReturn = bag.ReadProperty(QStringLiteral("DsnReturn"), QString()).toString();
    m_EnvelopeFrom = bag.ReadProperty(QStringLiteral("EnvelopeFrom"), QString()).toString();
    m_msgHeaders = bag.ReadProperty(QStringLiteral("msgHeaders"), QStringList()).toStringList();
    m_msgHtmlBody = bag.ReadProperty(QStringLiteral("msgHtmlBody"), QString()).toString();
}

void MailrunAgent::WriteProperties(PropertyBag &bag) const
{
    const QVariant none = PropertyBag::objectValue(nullptr);
    bag.WriteProperty(QStringLiteral("Protocol"), m_Winsock1->Protocol(), 0);
    bag.WriteProperty(QStringLiteral("HostSMTP"), m_HostSMTP, QString());
    bag.WriteProperty(QStringLiteral("PortSMTP"), m_PortSMTP, 25);
    bag.WriteProperty(QStringLiteral("Sender"), m_Sender, QString());
    bag.WriteProperty(QStringLiteral("msgSubject"), m_msgSubject, QString());
    bag.WriteProperty(QStringLiteral("msgRecipient"), m_msgRecipient, QString());
    bag.WriteProperty(QStringLiteral("msgBody"), m_msgBody, QString());
    bag.WriteProperty(QStringLiteral("msgBodyEncoding"), static_cast<qint32>(m_msgBodyEncoding), 0);
    bag.WriteProperty(QStringLiteral("msgListOfFiles"), PropertyBag::objectValue(msgListOfFiles()), none);
    bag.WriteProperty(QStringLiteral("ActivityLog"), m_ActivityLog, QString());
    bag.WriteProperty(QStringLiteral("ErrorLog"), m_ErrorLog, QString());
    bag.WriteProperty(QStringLiteral("ProgressMeter"), PropertyBag::objectValue(ProgressMeter()), none);
    bag.WriteProperty(QStringLiteral("MaxPropertyValue"), m_MaxPropertyValue, 100);
    bag.WriteProperty(QStringLiteral("StateBoard"), PropertyBag::objectValue(StateBoard()), none);
    bag.WriteProperty(QStringLiteral("StateBoardProperty"), m_StateBoardProperty, QStringLiteral("Text"));
    bag.WriteProperty(QStringLiteral("ProgressMeterProperty"), m_ProgressMeterProperty,
                      QStringLiteral("Value"));
    // The optional properties follow; a design that never used them keeps its sixteen keys. A key
    // the bag holds from an earlier write is written again, so that it cannot go stale. The
    // password is never written.
    const auto optional = [&bag](const QString &name, const QVariant &value, const QVariant &defaultValue) {
        if (value != defaultValue || bag.ReadProperty(name, QVariant()).isValid())
            bag.WriteProperty(name, value, defaultValue);
    };
    optional(QStringLiteral("Security"), static_cast<qint32>(m_Security), 0);
    optional(QStringLiteral("TlsCaFile"), m_TlsCaFile, QString());
    optional(QStringLiteral("UserName"), m_UserName, QString());
    optional(QStringLiteral("UseEhlo"), m_UseEhlo, false);
    optional(QStringLiteral("EncodeHeaders"), m_EncodeHeaders, false);
    optional(QStringLiteral("TimeoutSeconds"), m_TimeoutSeconds, 0);
    optional(QStringLiteral("LossyCharset"), m_LossyCharset, false);
    optional(QStringLiteral("msgCc"), m_msgCc, QString());
    optional(QStringLiteral("msgBcc"), m_msgBcc, QString());
    optional(QStringLiteral("AuthMethod"), static_cast<qint32>(m_AuthMethod), 0);
    optional(QStringLiteral("HeloName"), m_HeloName, QString());
    optional(QStringLiteral("EnvelopeFrom"), m_EnvelopeFrom, QString());
    optional(QStringLiteral("msgHeaders"), m_msgHeaders, QStringList());
    optional(QStringLiteral("msgHtmlBody"), m_msgHtmlBody, QString());
    optional(QStringLiteral("KeepOpen"), m_KeepOpen, false);
    optional(QStringLiteral("DsnNotify"), m_DsnNotify, QString());
    optional(QStringLiteral("DsnReturn"), m_DsnReturn, QString());
}

void MailrunAgent::ShowState(int value, const QString &text)
{
    // Host objects may fail in any way; the session does not care. They may also run host
    // code that destroys this control.
    QPointer<MailrunAgent> self(this);
    if (value >= 0 && !m_ProgressMeterProperty.isEmpty() && ProgressMeter()) {
        QPointer<QObject> meter = ProgressMeter();
        if (const auto scaled = Mailrun::scaledProgress(value, m_MaxPropertyValue))
            Mailrun::setHostProperty(meter, m_ProgressMeterProperty, *scaled);
        Mailrun::refreshHostObject(meter);
        if (!self)
            return;
    }
    if (!text.isEmpty() && !m_StateBoardProperty.isEmpty() && StateBoard()) {
        QPointer<QObject> board = StateBoard();
        Mailrun::setHostProperty(board, m_StateBoardProperty, text);
        Mailrun::refreshHostObject(board);
    }
}

void MailrunAgent::WriteActivityLog(const QString &line) const
{
    Mailrun::appendLogLine(m_ActivityLog, line);
}

void MailrunAgent::WriteErrorLog(const QString &line) const
{
    Mailrun::appendLogLine(m_ErrorLog, line);
}
