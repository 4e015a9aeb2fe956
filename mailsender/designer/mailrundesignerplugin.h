// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#pragma once

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

class MailrunAgent;

// Makes MailrunAgent known to Qt Designer, and to QUiLoader, which loads the same plugins.
class MailrunDesignerPlugin final : public QObject, public QDesignerCustomWidgetInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface")
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    explicit MailrunDesignerPlugin(QObject *parent = nullptr);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override;
    QWidget *createWidget(QWidget *parent) override;
    bool isInitialized() const override;
    void initialize(QDesignerFormEditorInterface *core) override;
    QString domXml() const override;

    // Design time is inside a form window of Designer; anything else (QUiLoader, Designer's
    // preview, a drag picture) is run time.
    static void watchDesignTime(MailrunAgent *agent);

private:
    bool m_initialized = false;
};
