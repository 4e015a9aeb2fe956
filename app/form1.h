// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/runservices.h"
#include "uikit/controls.h"
#include "uikit/designscale.h"

#include <QMainWindow>
#include <QUrl>

#include <functional>
#include <memory>

// The main window: the widgets of the design (app/formlayout), its menus and
// toolbar, the status bar, and the window's own commands (the file menu, exit
// and close). Every control carries its design name as objectName; the
// binders find them by name. The run's services and the subsystems are made
// and wired by Application (app/application); the window is handed the
// services it uses and owns none of them.
class Form1 final : public QMainWindow
{
    Q_OBJECT

public:
    // The window's own replaceable parts; what is left empty gets the real
    // thing.
    struct Seams
    {
        std::function<bool(const QUrl &)> openUrl;    // QDesktopServices::openUrl
        std::function<void()> quit;                   // QCoreApplication::exit(0)
        std::function<QString(QWidget *)> chooseFile; // QFileDialog for "Открыть"
    };

    Form1(RunServices services, Seams seams = {}, QWidget *parent = nullptr);
    ~Form1() override;

    // The services the window was handed.
    const RunServices &services() const { return m_services; }
    RunHistory &history() const { return m_services.history; }
    Clock &clock() const { return m_services.clock; }
    Prompter &prompter() const { return m_services.prompter; }
    RunLog &runLog() const { return m_services.log; }

    // A control, menu or menu item of this window by its design name, e.g.
    // control<QLineEdit>("Text231"), control<QAction>(Design::Menu::Rectification).
    template <typename T = QWidget, typename Name> T *control(const Name &name) const
    {
        return Controls::find<T>(this, name);
    }

    // Lengths of the window design, in twips, as pixels on this screen.
    int px(int twips) const { return m_scale.px(twips); }
    QRect pxRect(int left, int top, int width, int height) const
    {
        return m_scale.rect(left, top, width, height);
    }
    double dpi() const { return m_scale.dpi(); }

    // Writes a thermometer's line of the settings file; a failure shows in
    // the status bar.
    bool saveDeviceLine(const QString &romText, bool on, const QString &name);

    // Section Main of the settings file into the hidden fields.
    void LoadSettings();

    // The exit question and, on Yes, the end of the program.
    void exitProgram();
    // True once the exit was confirmed or the window closed.
    bool isEnding() const { return m_ending; }

public slots:
    // Failures of the run path (log and settings writes) go here, never to a dialog.
    void showStatus(const QString &message);

signals:
    // A toolbar button was clicked; key is "start", "pause" or "stop".
    void toolbarButtonClick(const QString &key);
    // The program ends: exit confirmed, or the window closed.
    void ending();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenus();
    void buildControls(QWidget *form);
    void dressControls();
    void buildThermometerTable();
    void buildToolbar(QWidget *form);

    void wireFileMenu();
    void wireServicePanelMenu();

    void openFile();
    void openLogFile();
    void end();

    RunServices m_services;
    DesignScale m_scale;
    std::function<bool(const QUrl &)> m_openUrl;
    std::function<void()> m_quit;
    std::function<QString(QWidget *)> m_chooseFile;
    bool m_ending = false;
};
