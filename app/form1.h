// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/clock.h"
#include "core/prompter.h"
#include "core/runhistory.h"
#include "monitor/watchoptions.h"
#include "onewire/busexecutor.h"
#include "uikit/controls.h"
#include "uikit/designscale.h"

#include <QMainWindow>
#include <QUrl>

#include <functional>
#include <memory>

class RunLog;

// How the program was started, for the parts that depend on it.
struct StartOptions
{
    QString adapter;         // --adapter; empty: the default adapter
    double simSpeed = 1;     // --sim-speed
    WatchOptions watching{}; // --monitor, --mqtt and their companions
    QString valve{};         // --valve; empty: the key Valve, else the line
};

// The main window: the widgets of the design (app/formlayout), its menus and
// toolbar, and the window's own commands (the file menu, exit and close).
// It holds the run's histories (the shared read model of a run), the clock,
// the operator's boxes and the run log for the life of the program. Every control carries its design name as
// objectName; the subsystems bind to them by name. The subsystems
// themselves are made and wired by Application (app/application).
class Form1 final : public QMainWindow
{
    Q_OBJECT

public:
    // Replaceable parts; what is left empty gets the real thing.
    struct Seams
    {
        std::unique_ptr<Clock> clock;                 // SystemClock
        std::unique_ptr<Prompter> prompter;           // DialogPrompter
        std::function<bool(const QUrl &)> openUrl;    // QDesktopServices::openUrl
        std::function<void()> quit;                   // QCoreApplication::exit(0)
        std::function<QString(QWidget *)> chooseFile; // QFileDialog for "Открыть"
        std::unique_ptr<BusExecutor> busExecutor;     // ThreadBusExecutor: 1-Wire work on its own thread
    };

    explicit Form1(StartOptions options = {}, Seams seams = {}, QWidget *parent = nullptr);
    ~Form1() override;

    // The run cycle, the 1-Wire part and process control write it; every
    // other part reads it.
    RunHistory &history() { return m_history; }
    const RunHistory &history() const { return m_history; }
    Clock &clock() { return *m_clock; }
    Prompter &prompter() { return *m_prompter; }
    RunLog &runLog() { return *m_runLog; }
    // Where 1-Wire work runs, handed once to its owner (the 1-Wire wiring).
    std::unique_ptr<BusExecutor> takeBusExecutor();
    const StartOptions &options() const { return m_options; }
    QString iniPath() const { return m_iniPath; }
    // The settings file, fixed at start-up.
    void setIniPath(const QString &path) { m_iniPath = path; }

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

    // Appends a line to the run log. A failure shows in the status bar and
    // never stops the caller.
    bool Save2Log(const QString &text);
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

    StartOptions m_options;
    DesignScale m_scale;
    RunHistory m_history;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<Prompter> m_prompter;
    std::unique_ptr<RunLog> m_runLog;
    std::function<bool(const QUrl &)> m_openUrl;
    std::function<void()> m_quit;
    std::function<QString(QWidget *)> m_chooseFile;
    std::unique_ptr<BusExecutor> m_busExecutor;
    QString m_iniPath;
    bool m_ending = false;
};
