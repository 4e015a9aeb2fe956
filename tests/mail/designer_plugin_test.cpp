// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// The Designer plugin of the Mailrun control: loaded as a plugin, and at work inside a Designer
// core (form editor, form window, extensions) running in the test process.

#include "mailsender/mailrunagent.h"
#include "mailsender/mailrunsocket.h"

#include <QAbstractFormBuilder>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDesignerActionEditorInterface>
#include <QDesignerComponents>
#include <QDesignerDynamicPropertySheetExtension>
#include <QDesignerFormEditorInterface>
#include <QDesignerFormWindowInterface>
#include <QDesignerFormWindowManagerInterface>
#include <QDesignerIntegration>
#include <QDesignerObjectInspectorInterface>
#include <QDesignerPropertyEditorInterface>
#include <QDesignerPropertySheetExtension>
#include <QDesignerTaskMenuExtension>
#include <QDesignerWidgetBoxInterface>
#include <QDesignerWidgetDataBaseInterface>
#include <QDialog>
#include <QExtensionManager>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMetaProperty>
#include <QPluginLoader>
#include <QProgressBar>
#include <QScopedPointer>
#include <QTest>
#include <QTimer>
#include <QUiLoader>
#include <QXmlStreamReader>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

namespace
{
QByteArray formText()
{
    QFile file(QString::fromLocal8Bit(qgetenv("MAILRUN_TEST_DIR")) + QStringLiteral("/designer_form.ui"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QWidget *loadAtRunTime(const QByteArray &text, QString *error)
{
    QUiLoader loader;
    loader.clearPluginPaths();
    loader.addPluginPath(QStringLiteral(MAILRUN_DESIGNER_PLUGIN_DIR));
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    QWidget *form = loader.load(&buffer);
    *error = loader.errorString();
    return form;
}

QSize designSize(const QWidget &widget)
{
    return {(MailrunAgent::DesignWidthTwips * widget.logicalDpiX() + 720) / 1440,
            (MailrunAgent::DesignHeightTwips * widget.logicalDpiY() + 720) / 1440};
}

// Every value a form carries, the object references by name.
QMap<QString, QVariant> stateOf(const MailrunAgent &agent)
{
    QMap<QString, QVariant> state;
    const QMetaObject &meta = MailrunAgent::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        QVariant value = property.read(&agent);
        if (property.metaType() == QMetaType::fromType<QObject *>()) {
            QObject *object = value.value<QObject *>();
            value = object ? object->objectName() : QStringLiteral("(none)");
        }
        state.insert(QString::fromLatin1(property.name()), value);
    }
    state.insert(QStringLiteral("Protocol"), agent.Winsock1()->Protocol());
    return state;
}

// Closes the next modal dialog and keeps its title.
QString titleOfNextDialog(const std::function<void()> &open)
{
    QString title;
    QTimer::singleShot(0, qApp, [&title] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            title = dialog->windowTitle();
            dialog->reject();
        }
    });
    open();
    return title;
}
} // namespace

class DesignerPluginTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void pluginReportsTheControl();
    void domXmlCarriesToolTipsOfBrowsableProperties();
    void widgetBoxEntry();
    void formWindowMakesItDesignTime();
    void resizingAtDesignTimeKeepsTheDesignSize_data();
    void resizingAtDesignTimeKeepsTheDesignSize();
    void contextMenuOpensAbout();
    void propertyEditorShowsOnlyBrowsableProperties();
    void designerSaveAndRunTimeLoadKeepEveryValue();
    void optionalPropertiesTravelButNeverThePassword();

private:
    MailrunAgent *formAgent() const;

    QDesignerFormEditorInterface *m_core = nullptr;
    QDesignerFormWindowInterface *m_form = nullptr;
};

void DesignerPluginTest::initTestCase()
{
    // The Designer core finds plugins under QT_PLUGIN_PATH, which the test sets to the build tree.
    QDesignerComponents::initializeResources();
    m_core = QDesignerComponents::createFormEditor(this);
    QDesignerComponents::initializePlugins(m_core);
    m_core->setWidgetBox(QDesignerComponents::createWidgetBox(m_core, nullptr));
    m_core->setPropertyEditor(QDesignerComponents::createPropertyEditor(m_core, nullptr));
    m_core->setObjectInspector(QDesignerComponents::createObjectInspector(m_core, nullptr));
    m_core->setActionEditor(QDesignerComponents::createActionEditor(m_core, nullptr));
    m_core->setIntegration(new QDesignerIntegration(m_core, this));
    m_form = m_core->formWindowManager()->createFormWindow(nullptr);
    QVERIFY(m_form);
    QVERIFY(m_form->setContents(QString::fromUtf8(formText())));
    QVERIFY(formAgent());
}

void DesignerPluginTest::cleanupTestCase()
{
    delete m_form;
    delete m_core->propertyEditor();
    delete m_core->objectInspector();
    delete m_core->actionEditor();
    delete m_core->widgetBox();
}

MailrunAgent *DesignerPluginTest::formAgent() const
{
    return m_form && m_form->mainContainer()
               ? m_form->mainContainer()->findChild<MailrunAgent *>(QStringLiteral("MailrunAgent1"))
               : nullptr;
}

void DesignerPluginTest::pluginReportsTheControl()
{
    QPluginLoader loader(QStringLiteral(MAILRUN_DESIGNER_PLUGIN_FILE));
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    auto *plugin = qobject_cast<QDesignerCustomWidgetInterface *>(loader.instance());
    QVERIFY(plugin);
    QCOMPARE(plugin->name(), QStringLiteral("MailrunAgent"));
    QCOMPARE(plugin->group(), QStringLiteral("Mailrun"));
    QVERIFY(!plugin->toolTip().isEmpty());
    QVERIFY(!plugin->whatsThis().isEmpty());
    QVERIFY(!plugin->icon().isNull());
    QCOMPARE(plugin->includeFile(), QStringLiteral("mailrun/mailrunagent.h"));
    QVERIFY(!plugin->isContainer());

    // Outside a form window (a program loading a form, Designer's preview) it is run time.
    QWidget parent;
    auto *agent = qobject_cast<MailrunAgent *>(plugin->createWidget(&parent));
    QVERIFY(agent);
    QVERIFY(!agent->isDesignTime());
    parent.show();
    agent->show();
    QVERIFY(!agent->isVisible());
    QCOMPARE(agent->PortSMTP(), 25);
}

void DesignerPluginTest::domXmlCarriesToolTipsOfBrowsableProperties()
{
    QPluginLoader loader(QStringLiteral(MAILRUN_DESIGNER_PLUGIN_FILE));
    auto *plugin = qobject_cast<QDesignerCustomWidgetInterface *>(loader.instance());
    QVERIFY(plugin);
    QMap<QString, QString> toolTips;
    QMap<QString, QString> stringKinds;
    QString widgetClass;
    QString protocol;
    QXmlStreamReader xml(plugin->domXml());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        const auto attributes = xml.attributes();
        if (name == QLatin1String("widget"))
            widgetClass = attributes.value(QLatin1String("class")).toString();
        else if (name == QLatin1String("tooltip"))
            toolTips.insert(attributes.value(QLatin1String("name")).toString(), xml.readElementText());
        else if (name == QLatin1String("stringpropertyspecification"))
            stringKinds.insert(attributes.value(QLatin1String("name")).toString(),
                               attributes.value(QLatin1String("type")).toString());
        else if (name == QLatin1String("property") &&
                 attributes.value(QLatin1String("name")) == QLatin1String("Protocol") &&
                 attributes.value(QLatin1String("stdset")) == QLatin1String("0"))
            protocol = QStringLiteral("dynamic");
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(widgetClass, QStringLiteral("MailrunAgent"));
    QCOMPARE(protocol, QStringLiteral("dynamic"));

    const QMap<QString, QString> expected = {
        {"HostSMTP", "Адрес сервера SMTP"},
        {"PortSMTP", "Порт сервера SMTP"},
        {"Sender", "Почтовый адрес отправителя (используется для авторизации на сервере SMTP)"},
        {"msgSubject", "Тема сообщения"},
        {"msgRecipient", "Почтовый адрес получателя"},
        {"msgBody", "Тело сообщения"},
        {"msgBodyEncoding", "Кодировка тела сообщения"},
        {"ActivityLog", "Полное имя файла для вывода всего журнала SMTP-сессии"},
        {"ErrorLog", "Полное имя файла для вывода сообщений об ошибках, возникающих в ходе SMTP-сессии"},
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(toolTips.value(it.key()), it.value());
    for (const char *name : {"msgListOfFilesName", "ProgressMeterName", "StateBoardName"})
        QVERIFY2(!toolTips.value(QLatin1String(name)).isEmpty(), name);
    // The hidden members have no place in the property editor.
    for (const char *hidden : {"msgListOfFiles", "ProgressMeter", "StateBoard", "MaxPropertyValue",
                               "StateBoardProperty", "ProgressMeterProperty", "designTime"})
        QVERIFY2(!toolTips.contains(QLatin1String(hidden)) && !stringKinds.contains(QLatin1String(hidden)),
                 hidden);
    QCOMPARE(stringKinds.value(QStringLiteral("msgBody")), QStringLiteral("multiline"));
    QCOMPARE(stringKinds.value(QStringLiteral("HostSMTP")), QStringLiteral("singleline"));
}

void DesignerPluginTest::widgetBoxEntry()
{
    QDesignerWidgetDataBaseInterface *db = m_core->widgetDataBase();
    const int index = db->indexOfClassName(QStringLiteral("MailrunAgent"));
    QVERIFY(index >= 0);
    QDesignerWidgetDataBaseItemInterface *item = db->item(index);
    QCOMPARE(item->group(), QStringLiteral("Mailrun"));
    QVERIFY(!item->toolTip().isEmpty());
    QVERIFY(!item->icon().isNull());
    QVERIFY(item->isCustom());
}

void DesignerPluginTest::formWindowMakesItDesignTime()
{
    MailrunAgent *agent = formAgent();
    QVERIFY(agent);
    QVERIFY(agent->isDesignTime());
    QVERIFY(agent->isVisibleTo(m_form->mainContainer()));
    QCOMPARE(agent->size(), designSize(*agent));

    // Taken out of the form window it is a run-time control again.
    QWidget elsewhere;
    agent->setParent(&elsewhere);
    QVERIFY(!agent->isDesignTime());
    elsewhere.show();
    QVERIFY(!agent->isVisible());
    agent->setParent(m_form->mainContainer());
    QVERIFY(agent->isDesignTime());
    QVERIFY(agent->isVisibleTo(m_form->mainContainer()));
}

void DesignerPluginTest::resizingAtDesignTimeKeepsTheDesignSize_data()
{
    QTest::addColumn<QSize>("dragged");
    QTest::newRow("larger") << QSize(400, 300);
    QTest::newRow("smaller") << QSize(5, 5);
    QTest::newRow("wider only") << QSize(200, 21);
}

void DesignerPluginTest::resizingAtDesignTimeKeepsTheDesignSize()
{
    QFETCH(QSize, dragged);
    MailrunAgent *agent = formAgent();
    QVERIFY(agent);
    agent->resize(dragged);
    QCOMPARE(agent->size(), designSize(*agent));
    agent->setGeometry(QRect(QPoint(10, 10), dragged));
    QCOMPARE(agent->size(), designSize(*agent));
}

void DesignerPluginTest::contextMenuOpensAbout()
{
    MailrunAgent *agent = formAgent();
    QVERIFY(agent);
    auto *menu = qt_extension<QDesignerTaskMenuExtension *>(m_core->extensionManager(), agent);
    QVERIFY(menu);
    QAction *about = nullptr;
    for (QAction *action : menu->taskActions())
        if (action->text().startsWith(QStringLiteral("About Mailrun")))
            about = action;
    QVERIFY(about);
    QCOMPARE(titleOfNextDialog([about] { about->trigger(); }), QStringLiteral("About Mailrun"));
}

void DesignerPluginTest::propertyEditorShowsOnlyBrowsableProperties()
{
    MailrunAgent *agent = formAgent();
    QVERIFY(agent);
    auto *sheet = qt_extension<QDesignerPropertySheetExtension *>(m_core->extensionManager(), agent);
    QVERIFY(sheet);
    auto visible = [sheet](const char *name) {
        const int index = sheet->indexOf(QLatin1String(name));
        return index >= 0 && sheet->isVisible(index);
    };
    for (const char *name :
         {"HostSMTP", "PortSMTP", "Sender", "msgSubject", "msgRecipient", "msgBody", "msgBodyEncoding",
          "ActivityLog", "ErrorLog", "msgListOfFilesName", "ProgressMeterName", "StateBoardName", "Protocol"})
        QVERIFY2(visible(name), name);
    for (const char *name : {"msgListOfFiles", "ProgressMeter", "StateBoard", "MaxPropertyValue",
                             "StateBoardProperty", "ProgressMeterProperty", "designTime"})
        QVERIFY2(!visible(name), name);

    auto *dynamic = qt_extension<QDesignerDynamicPropertySheetExtension *>(m_core->extensionManager(), agent);
    QVERIFY(dynamic);
    QVERIFY(dynamic->isDynamicProperty(sheet->indexOf(QStringLiteral("Protocol"))));
}

// What Designer writes is what a program loads: every value, the references and "Protocol".
void DesignerPluginTest::designerSaveAndRunTimeLoadKeepEveryValue()
{
    MailrunAgent *agent = formAgent();
    QVERIFY(agent);
    auto *sheet = qt_extension<QDesignerPropertySheetExtension *>(m_core->extensionManager(), agent);
    QVERIFY(sheet);
    // Edited in the property editor, as a developer would.
    sheet->setProperty(sheet->indexOf(QStringLiteral("msgSubject")),
                       QStringLiteral("  Изменено в Designer  "));
    sheet->setChanged(sheet->indexOf(QStringLiteral("msgSubject")), true);
    sheet->setProperty(sheet->indexOf(QStringLiteral("Protocol")), 2);
    sheet->setChanged(sheet->indexOf(QStringLiteral("Protocol")), true);
    const QMap<QString, QVariant> designed = stateOf(*agent);
    QCOMPARE(designed.value(QStringLiteral("Protocol")).toInt(), 2);

    const QString saved = m_form->contents();
    QVERIFY(saved.contains(QStringLiteral("MailrunAgent")));
    QString error;
    QScopedPointer<QWidget> loaded(loadAtRunTime(saved.toUtf8(), &error));
    QVERIFY2(loaded, qPrintable(error + saved));
    auto *copy = loaded->findChild<MailrunAgent *>(QStringLiteral("MailrunAgent1"));
    QVERIFY(copy);
    QVERIFY(!copy->isDesignTime());
    QMap<QString, QVariant> reloaded = stateOf(*copy);
    // Design time is the one thing that does not travel.
    reloaded.insert(QStringLiteral("designTime"), true);
    for (auto it = designed.cbegin(); it != designed.cend(); ++it)
        QVERIFY2(reloaded.value(it.key()) == it.value(),
                 qPrintable(it.key() + QStringLiteral(": ") + reloaded.value(it.key()).toString()));
    QCOMPARE(copy->msgListOfFiles(), loaded->findChild<QListWidget *>(QStringLiteral("List1")));
    QCOMPARE(copy->ProgressMeter(), loaded->findChild<QProgressBar *>(QStringLiteral("ProgressBar1")));
    QCOMPARE(copy->StateBoard(), loaded->findChild<QLabel *>(QStringLiteral("lblState")));
    loaded->show();
    QVERIFY(!copy->isVisible());
}

// The TLS and AUTH settings are designed like the others; the password is neither shown nor saved.
void DesignerPluginTest::optionalPropertiesTravelButNeverThePassword()
{
    MailrunAgent *agent = formAgent();
    QVERIFY(agent);
    auto *sheet = qt_extension<QDesignerPropertySheetExtension *>(m_core->extensionManager(), agent);
    QVERIFY(sheet);
    const QString password = QStringLiteral("Designer-Secret-42");
    agent->setSecurity(MailrunAgent::StartTls);
    agent->setUserName(QStringLiteral("mailer"));
    agent->setTimeoutSeconds(25);
    agent->setEncodeHeaders(true);
    agent->setPassword(password);
    for (const char *name : {"Security", "UserName", "TimeoutSeconds", "EncodeHeaders"}) {
        const int index = sheet->indexOf(QLatin1String(name));
        QVERIFY2(index >= 0 && sheet->isVisible(index), name);
        sheet->setChanged(index, true);
    }
    const int passwordIndex = sheet->indexOf(QStringLiteral("Password"));
    QVERIFY(passwordIndex < 0 || !sheet->isVisible(passwordIndex));

    const QString saved = m_form->contents();
    QVERIFY(!saved.contains(password));
    QVERIFY(!saved.contains(QStringLiteral("\"Password\"")));
    QString error;
    QScopedPointer<QWidget> loaded(loadAtRunTime(saved.toUtf8(), &error));
    QVERIFY2(loaded, qPrintable(error + saved));
    auto *copy = loaded->findChild<MailrunAgent *>(QStringLiteral("MailrunAgent1"));
    QVERIFY(copy);
    QCOMPARE(copy->Security(), MailrunAgent::StartTls);
    QCOMPARE(copy->UserName(), QStringLiteral("mailer"));
    QCOMPARE(copy->TimeoutSeconds(), 25);
    QVERIFY(copy->EncodeHeaders());
}

QTEST_MAIN(DesignerPluginTest)
#include "designer_plugin_test.moc"
