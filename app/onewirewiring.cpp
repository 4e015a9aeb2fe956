// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/onewirewiring.h"

#include "app/form1.h"
#include "core/inifile.h"
#include "core/numbers.h"
#include "onewire/bussupervisor.h"
#include "onewire/sensornet.h"
#include "onewire/servicepanel.h"
#include "onewire/ui/gridbinder.h"
#include "onewire/ui/servicepanelbinder.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QStatusBar>
#include <QTableWidget>

#include <algorithm>
#include <utility>

OneWireWiring::OneWireWiring(Form1 &form, BusSupervisor &bus, Prompter &prompter)
    : m_form(form)
    , m_bus(bus)
    , m_prompter(prompter)
{
    if (!bus.connectionError().isEmpty())
        form.showStatus(bus.connectionError());
    if (!bus.valveError().isEmpty())
        form.showStatus(bus.valveError());
    m_panel = std::make_unique<ServicePanel>(bus.net());

    // An operator must never take a simulation for the still.
    if (bus.simulated())
        form.setWindowTitle(form.windowTitle() + QStringLiteral(" — симуляция"));

    wireGrid();
    wireServicePanel();
    wireBus();
    showAdapterStatus();
}

OneWireWiring::~OneWireWiring() = default;

void OneWireWiring::wireBus()
{
    connect(&m_bus, &BusSupervisor::statusChanged, this, &OneWireWiring::showAdapterStatus);
    connect(&m_bus, &BusSupervisor::reading, this, &OneWireWiring::showReading);
    connect(&m_bus, &BusSupervisor::notice, &m_form, &Form1::showStatus);
    connect(&m_bus, &BusSupervisor::thermometerLostChanged, this, [this](bool lost, const QString &text) {
        showLost(lost);
        if (lost)
            m_form.showStatus(text);
        else
            showAlarms();
    });
    connect(&m_bus, &BusSupervisor::valveFailedChanged, this, [this](bool failed, const QString &text) {
        if (failed)
            m_form.showStatus(text);
        else
            showAlarms();
    });
    connect(&m_bus, &BusSupervisor::adapterChanged, this, [this](const QString &why) {
        // The start-up failure stays in the status bar only while it holds.
        if (why.isEmpty())
            clearOwn(std::exchange(m_adapterMessage, QString()));
    });
    connect(&m_bus, &BusSupervisor::discovered, this, [this](bool retried) {
        if (!retried)
            return;
        showDiscovery();
        // The settings select an entry the start-up discovery could not list.
        auto *profiles = m_form.control<QListWidget>(Design::SysProfile);
        if (profiles && !profiles->currentItem())
            selectStoredProfile();
    });
}

void OneWireWiring::showOwn(const QString &message)
{
    m_form.showStatus(message);
}

void OneWireWiring::clearOwn(const QString &message)
{
    if (!message.isEmpty() && m_form.statusBar()->currentMessage() == message)
        m_form.statusBar()->clearMessage();
}

void OneWireWiring::showAdapterStatus()
{
    if (m_adapterStatus)
        m_adapterStatus->setText(m_bus.adapterStatus());
    if (!m_adapterState) {
        m_adapterState = new QLabel(m_form.statusBar());
        m_adapterState->setObjectName(QStringLiteral("AdapterState"));
        m_form.statusBar()->addPermanentWidget(m_adapterState);
    }
    const QString state = m_bus.adapterState();
    m_adapterState->setText(state);
    m_adapterState->setVisible(!state.isEmpty());

    // A thermometer found but not switched on: say how to switch it on, and
    // take the hint back once it is.
    const QString unused = m_bus.unusedThermometer();
    if (unused != m_unusedMessage) {
        clearOwn(std::exchange(m_unusedMessage, unused));
        if (!unused.isEmpty())
            showOwn(unused);
    }
}

void OneWireWiring::showDiscovery()
{
    if (auto *profiles = m_form.control<QListWidget>(Design::SysProfile)) {
        // The selected entry stays selected when it is listed again.
        const QString selected = profiles->currentItem() ? profiles->currentItem()->text() : QString();
        profiles->clear();
        profiles->addItems(m_bus.net().SysProfile());
        const auto again = profiles->findItems(selected, Qt::MatchExactly);
        if (!selected.isEmpty() && !again.isEmpty())
            profiles->setCurrentItem(again.front());
    }
    if (auto *pow = m_form.control<QLineEdit>(Design::Text44))
        pow->setText(QString::number(m_bus.net().startLevelResult()));
    showAdapterStatus();
}

void OneWireWiring::selectStoredProfile()
{
    auto *profiles = m_form.control<QListWidget>(Design::SysProfile);
    const int stored =
        FindListItem(m_bus.net().SysProfile(),
                     ReadIni(QStringLiteral("Main"), QStringLiteral("SysProfile"), m_bus.net().iniPath()));
    if (profiles && stored >= 0)
        profiles->setCurrentRow(stored);
}

void OneWireWiring::wireGrid()
{
    auto *table = m_form.control<QTableWidget>(Design::MSFlexGrid1);
    if (!table)
        return;
    m_gridBinder = new GridBinder(m_bus.net().grid(), table, this);
    connect(m_gridBinder, &GridBinder::doubleClicked, this, [this](int row, int col) {
        m_bus.net().gridDoubleClick(row, col, m_prompter);
        showAdapterStatus();
    });
    if (auto *rescan = m_form.control<QAbstractButton>(Design::Command1))
        connect(rescan, &QAbstractButton::clicked, this, &OneWireWiring::ScanDevices);
}

void OneWireWiring::wireServicePanel()
{
    // Command3 sits in the table view, the others on the panel: all under the window.
    m_panelBinder = new ServicePanelBinder(*m_panel, m_form.centralWidget(), this);
    connect(m_panelBinder, &ServicePanelBinder::pressed, this, [this](ServicePanel::Button button) {
        showAdapterStatus();
        if (ServicePanel::setsLineLevel(button))
            emit lineLevelChanged(m_bus.net().lineLevel());
    });

    // The adapter's own reason for a failure, in the panel's free space
    // right of the rows, below Command18.
    auto *panel = m_form.control<QWidget>(Design::ServicePanel);
    auto *above = m_form.control<QWidget>(Design::Command18);
    auto *below = m_form.control<QWidget>(Design::Command20);
    if (!panel || !above || !below)
        return;
    m_adapterStatus = new QLabel(panel);
    m_adapterStatus->setObjectName(QStringLiteral("AdapterStatus"));
    m_adapterStatus->setWordWrap(true);
    m_adapterStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const int gap = above->height() / 2;
    const int top = above->geometry().bottom() + gap;
    m_adapterStatus->setGeometry(above->x(), top, std::max(0, panel->width() - above->x() - gap),
                                 std::max(0, below->y() - gap - top));
    m_adapterStatus->show();
}

void OneWireWiring::ScanDevices()
{
    const bool startUp = !m_firstScanDone;
    m_firstScanDone = true;
    // Answered at once on the synchronous bus; otherwise when the bus is
    // back, and then the settings that select a discovered entry are read
    // again.
    auto answered = std::make_shared<bool>(false);
    // The answer may come after the window's side is gone (at exit).
    m_bus.scan([this, self = QPointer<OneWireWiring>(this), startUp, answered] {
        if (!self)
            return;
        showDiscovery();
        // A missing or silent adapter at start-up is named where the
        // operator looks, until it works.
        if (startUp && !m_bus.adapterStatus().isEmpty()) {
            m_adapterMessage = QStringLiteral("Адаптер 1-Wire: ") + m_bus.adapterStatus();
            showOwn(m_adapterMessage);
        }
        if (*answered && startUp)
            m_form.LoadSettings();
    });
    *answered = true;
}

void OneWireWiring::showReading(double celsius)
{
    if (auto *indicator = m_form.control<QLineEdit>(Design::Indicator::BoilerTemperature))
        indicator->setText(Numbers::formatShortest(Numbers::roundHalfEven(celsius, 1)) +
                           QStringLiteral("°C"));
}

void OneWireWiring::showAlarms()
{
    const QString lost = m_bus.thermometerAlarm();
    m_form.showStatus(!lost.isEmpty() ? lost : m_bus.valveAlarm());
}

void OneWireWiring::showLost(bool lost)
{
    auto *indicator = m_form.control<QLineEdit>(Design::Indicator::BoilerTemperature);
    if (!indicator)
        return;
    QFont f = indicator->font();
    f.setStrikeOut(lost);
    indicator->setFont(f);
    indicator->setStyleSheet(
        lost ? QStringLiteral("QLineEdit { border: 2px solid rgb(250, 0, 0); color: rgb(250, 0, 0); }")
             : QString());
}
