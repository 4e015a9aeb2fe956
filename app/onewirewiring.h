// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>

#include <memory>

class BusSupervisor;
class Form1;
class GridBinder;
class Prompter;
class QLabel;
class ServicePanel;
class ServicePanelBinder;

// The 1-Wire bus on the main window: the device grid with Command1 and
// Command3, the service panel, SysProfile and Text44, the boiler indicator
// Text231, the adapter's state in the status bar, the bus's alarms and
// notices in it, and the caption while the simulated bus is in use. It shows
// what the bus supervisor says; the supervisor works without it. Ends before
// the window and the supervisor.
class OneWireWiring final : public QObject
{
    Q_OBJECT

public:
    OneWireWiring(Form1 &form, BusSupervisor &bus, Prompter &prompter);
    ~OneWireWiring() override;

    // Discovery into the grid, SysProfile and Text44 (start-up and Command1).
    void ScanDevices();

signals:
    // A service button set the line level (the run cycle re-asserts an open
    // take-off pulse).
    void lineLevelChanged(int level);

private:
    void wireGrid();
    void wireServicePanel();
    void wireBus();
    // The adapter's status on the service panel, and its state in the
    // status bar while no thermometer is found.
    void showAdapterStatus();
    // Discovery's answer in SysProfile and Text44.
    void showDiscovery();
    void selectStoredProfile();
    void showReading(double celsius);
    void showLost(bool lost);
    // The status bar after an alarm ended: the one still on, or nothing.
    void showAlarms();
    // A message of ours in the status bar, replaced or cleared when the
    // condition it names is over.
    void showOwn(const QString &message);
    void clearOwn(const QString &message);

    Form1 &m_form;
    BusSupervisor &m_bus;
    Prompter &m_prompter;
    std::unique_ptr<ServicePanel> m_panel;
    bool m_firstScanDone = false;
    GridBinder *m_gridBinder = nullptr;
    ServicePanelBinder *m_panelBinder = nullptr;
    QLabel *m_adapterStatus = nullptr;
    QLabel *m_adapterState = nullptr; // in the status bar, kept across messages
    QString m_adapterMessage;         // the start-up failure shown, until the adapter works
    QString m_unusedMessage;          // the found thermometer nobody switched on
};
