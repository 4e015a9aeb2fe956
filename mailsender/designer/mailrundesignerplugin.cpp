// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "mailrundesignerplugin.h"

#include "mailruntaskmenu.h"
#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunpicture.h"

#include <QDesignerFormEditorInterface>
#include <QDesignerFormWindowInterface>
#include <QEvent>
#include <QExtensionManager>
#include <QMetaProperty>
#include <QXmlStreamWriter>

namespace
{
// Follows the control when Designer moves it into or out of a form window (paste, undo, load).
class DesignTimeWatch final : public QObject
{
public:
    explicit DesignTimeWatch(MailrunAgent *agent)
        : QObject(agent)
        , m_agent(agent)
    {
        agent->installEventFilter(this);
        update();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_agent && event->type() == QEvent::ParentChange)
            update();
        return false;
    }

private:
    void update()
    {
        const bool inForm = QDesignerFormWindowInterface::findFormWindow(m_agent) != nullptr;
        if (inForm != m_agent->isDesignTime())
            m_agent->setDesignTime(inForm);
    }

    MailrunAgent *m_agent;
};
} // namespace

MailrunDesignerPlugin::MailrunDesignerPlugin(QObject *parent)
    : QObject(parent)
{
}

QString MailrunDesignerPlugin::name() const
{
    return QStringLiteral("MailrunAgent");
}

QString MailrunDesignerPlugin::group() const
{
    return QStringLiteral("Mailrun");
}

QString MailrunDesignerPlugin::toolTip() const
{
    return QStringLiteral("Mailrun: отправка письма с вложениями по SMTP");
}

QString MailrunDesignerPlugin::whatsThis() const
{
    return QStringLiteral("Элемент управления Mailrun. Невидим во время работы программы: задайте свойства, "
                          "вызовите SendMessage и ждите сигнала SessionOver или SessionError.");
}

QString MailrunDesignerPlugin::includeFile() const
{
    return QStringLiteral("mailrun/mailrunagent.h");
}

QIcon MailrunDesignerPlugin::icon() const
{
    return Mailrun::toolboxIcon();
}

bool MailrunDesignerPlugin::isContainer() const
{
    return false;
}

QWidget *MailrunDesignerPlugin::createWidget(QWidget *parent)
{
    auto *agent = new MailrunAgent(parent);
    watchDesignTime(agent);
    return agent;
}

void MailrunDesignerPlugin::watchDesignTime(MailrunAgent *agent)
{
    new DesignTimeWatch(agent);
}

bool MailrunDesignerPlugin::isInitialized() const
{
    return m_initialized;
}

void MailrunDesignerPlugin::initialize(QDesignerFormEditorInterface *core)
{
    if (m_initialized)
        return;
    m_initialized = true;
    if (!core || !core->extensionManager())
        return;
    QExtensionManager *manager = core->extensionManager();
    manager->registerExtensions(new MailrunTaskMenuFactory(manager), Q_TYPEID(QDesignerTaskMenuExtension));
}

// The widget as dropped, plus the property editor's tool tips (the descriptions the class
// carries) and the kind of each text field.
QString MailrunDesignerPlugin::domXml() const
{
    QString xml;
    QXmlStreamWriter w(&xml);
    w.writeStartElement(QStringLiteral("ui"));
    w.writeAttribute(QStringLiteral("language"), QStringLiteral("c++"));
    w.writeStartElement(QStringLiteral("widget"));
    w.writeAttribute(QStringLiteral("class"), name());
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("MailrunAgent1"));
    // The socket's protocol has no declared property; it travels as a dynamic one (0 is TCP).
    w.writeStartElement(QStringLiteral("property"));
    w.writeAttribute(QStringLiteral("name"), QStringLiteral("Protocol"));
    w.writeAttribute(QStringLiteral("stdset"), QStringLiteral("0"));
    w.writeTextElement(QStringLiteral("number"), QStringLiteral("0"));
    w.writeEndElement();
    w.writeEndElement(); // widget

    w.writeStartElement(QStringLiteral("customwidgets"));
    w.writeStartElement(QStringLiteral("customwidget"));
    w.writeTextElement(QStringLiteral("class"), name());
    w.writeTextElement(QStringLiteral("extends"), QStringLiteral("QWidget"));
    w.writeStartElement(QStringLiteral("propertyspecifications"));
    const QMetaObject &meta = MailrunAgent::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (!property.isDesignable())
            continue;
        const QByteArray propertyName = property.name();
        const int info = meta.indexOfClassInfo("description:" + propertyName);
        if (info >= 0) {
            w.writeStartElement(QStringLiteral("tooltip"));
            w.writeAttribute(QStringLiteral("name"), QString::fromLatin1(propertyName));
            w.writeCharacters(QString::fromUtf8(meta.classInfo(info).value()));
            w.writeEndElement();
        }
        if (property.metaType() == QMetaType::fromType<QString>()) {
            w.writeStartElement(QStringLiteral("stringpropertyspecification"));
            w.writeAttribute(QStringLiteral("name"), QString::fromLatin1(propertyName));
            w.writeAttribute(QStringLiteral("notr"), QStringLiteral("true"));
            w.writeAttribute(QStringLiteral("type"), propertyName == "msgBody"
                                                         ? QStringLiteral("multiline")
                                                         : QStringLiteral("singleline"));
            w.writeEndElement();
        }
    }
    w.writeEndElement();
    w.writeEndElement(); // customwidget
    w.writeEndElement(); // customwidgets
    w.writeEndElement(); // ui
    return xml;
}
