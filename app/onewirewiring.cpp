#include "app/onewirewiring.h"

#include "app/form1.h"
#include "core/apppaths.h"
#include "core/inifile.h"
#include "onewire/adapterfactory.h"
#include "onewire/ds2480badapter.h"
#include "onewire/sensornet.h"
#include "onewire/servicepanel.h"
#include "onewire/simbus.h"
#include "onewire/ui/gridbinder.h"
#include "onewire/ui/servicepanelbinder.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

#include <algorithm>

namespace
{
// The hidden port field holds "1" at load, and discovery runs before the
// settings are read, so the default adapter is always on the first port.
QString comPortAtLoad(Form1 &form)
{
    if (auto *port = form.control<QLineEdit>(Design::ComPort))
        return port->text();
    return QStringLiteral("1");
}

QString settingsPath(Form1 &form)
{
    return form.iniPath().isEmpty() ? AppPaths::iniPath() : form.iniPath();
}
} // namespace

QString OneWireWiring::connection(const QString &adapterOption, const QString &iniPath)
{
    return AdapterFactory::choose(adapterOption, iniPath, QStringLiteral("1"));
}

QString OneWireWiring::checkConnection(const QString &adapterOption, const QString &iniPath)
{
    return AdapterFactory::check(connection(adapterOption, iniPath));
}

Result<void> OneWireWiring::writeDemoDeviceLine(const QString &file)
{
    const auto bytes = SimBus::firstThermometerRom();
    RomCode code{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        code[i] = bytes[i];
    QString error;
    if (!SaveDeviceLine(RomTextOf(code), true, QStringLiteral("куб"), file, &error))
        return fail(error);
    return {};
}

OneWireWiring::OneWireWiring(Form1 &form)
    : m_form(form)
{
    const QString conn =
        AdapterFactory::choose(form.options().adapter, AppPaths::iniPath(), comPortAtLoad(form));
    AdapterFactory::Options options;
    // 1 is the option's default: a speed given in the string then stands.
    if (form.options().simSpeed != 1)
        options.simSpeed = form.options().simSpeed;
    auto made = AdapterFactory::create(conn, form.clock(), options);
    if (made.adapter) {
        m_adapter = std::move(made.adapter);
    } else {
        // main() refuses such a string before the window exists; a window
        // made without that check gets an empty bus and says why.
        m_adapter = std::make_unique<Ds2480bAdapter>(QString(), form.clock());
        m_connectionError = made.error;
        form.showStatus(made.error);
    }

    m_net = std::make_unique<SensorNet>(*m_adapter, settingsPath(form));
    m_net->setComPort(comPortAtLoad(form));
    m_net->onFailure = [&form](const QString &message) { form.showStatus(message); };
    m_panel = std::make_unique<ServicePanel>(*m_net, form.state());

    // An operator must never take a simulation for the still.
    if (simulated())
        form.setWindowTitle(form.windowTitle() + QStringLiteral(" — симуляция"));

    wireGrid();
    wireServicePanel();
    showAdapterStatus();
}

OneWireWiring::~OneWireWiring() = default;

bool OneWireWiring::simulated() const
{
    return m_adapter->kind() == QLatin1String("sim");
}

QString OneWireWiring::adapterStatus() const
{
    return m_connectionError.isEmpty() ? m_adapter->lastError() : m_connectionError;
}

void OneWireWiring::showAdapterStatus()
{
    // Only here: a missing adapter is otherwise not reported, the program
    // runs on as with an empty bus.
    if (m_adapterStatus)
        m_adapterStatus->setText(adapterStatus());
}

void OneWireWiring::wireGrid()
{
    auto *table = m_form.control<QTableWidget>(Design::MSFlexGrid1);
    if (!table)
        return;
    m_gridBinder = new GridBinder(m_net->grid(), table, this);
    connect(m_gridBinder, &GridBinder::doubleClicked, this,
            [this](int row, int col) { m_net->gridDoubleClick(row, col, m_form.prompter()); });
    if (auto *rescan = m_form.control<QAbstractButton>(Design::Command1))
        connect(rescan, &QAbstractButton::clicked, this, &OneWireWiring::ScanDevices);
}

void OneWireWiring::wireServicePanel()
{
    // Command3 sits in the table view, the others on the panel: all under the window.
    m_panelBinder = new ServicePanelBinder(*m_panel, m_form.centralWidget(), this);
    connect(m_panelBinder, &ServicePanelBinder::pressed, this, [this](int button) {
        showAdapterStatus();
        if (button == 14 || button == 16 || button == 17)
            emit lineLevelChanged(m_form.state().LineLevel);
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
    m_net->setIniPath(settingsPath(m_form));
    m_net->ScanDevices(m_form.state());
    if (auto *profiles = m_form.control<QListWidget>(Design::SysProfile)) {
        profiles->clear();
        profiles->addItems(m_net->SysProfile());
    }
    if (auto *pow = m_form.control<QLineEdit>(Design::Text44))
        pow->setText(QString::number(m_form.state().StartLevelResult));
    showAdapterStatus();
}

bool OneWireWiring::measure()
{
    const bool measured = m_net->MeasureAll(m_form.state());
    showAdapterStatus();
    if (!measured)
        return false;
    const auto shown = m_net->ShowKegTemp(m_form.state());
    if (!shown)
        return false;
    if (auto *indicator = m_form.control<QLineEdit>(Design::Indicator::Text231))
        indicator->setText(*shown);
    return true;
}

void OneWireWiring::setLevel(int level)
{
    switch (level) {
    case OneWireAdapter::LevelNormal:
        m_net->LevelNormal(m_form.state());
        break;
    case OneWireAdapter::LevelStrongPullUp:
        m_net->LevelPullUp(m_form.state());
        break;
    default:
        m_net->LevelBreak(m_form.state());
        break;
    }
    showAdapterStatus();
}

void OneWireWiring::setHeaterPower(double watts)
{
    if (auto *sim = dynamic_cast<SimBus *>(m_adapter.get()))
        sim->setHeaterPower(watts);
}

RunCycle::Hooks withOneWireHooks(OneWireWiring &wiring, RunCycle::Hooks hooks)
{
    OneWireWiring *w = &wiring;
    hooks.measure = [w] { return w->measure(); };
    hooks.setLevel = [w](RunCycle::LineLevel level) { w->setLevel(static_cast<int>(level)); };
    return hooks;
}
