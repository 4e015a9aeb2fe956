// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/form1.h"

#include "app/formlayout.h"
#include "app/icons.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/inifile.h"
#include "core/prompter.h"
#include "core/runlog.h"
#include "core/settingsstore.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>

namespace
{
QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

void setColours(QWidget *w, QPalette::ColorRole textRole, const QColor &text, QPalette::ColorRole backRole,
                const QColor &back)
{
    QPalette p = w->palette();
    if (text.isValid())
        p.setColor(textRole, text);
    if (back.isValid())
        p.setColor(backRole, back);
    w->setPalette(p);
}

// One control of the layout table, made in its container.
QWidget *make(const FormLayout::Control &c, QWidget *parent)
{
    using FormLayout::Kind;
    const QString text = u8(c.text);
    const bool ticked = c.flags & FormLayout::Ticked;
    switch (c.kind) {
    case Kind::Label: {
        auto *w = new QLabel(text, parent);
        w->setAlignment((c.flags & FormLayout::Centred) ? Qt::AlignHCenter | Qt::AlignTop
                                                        : Qt::AlignLeft | Qt::AlignTop);
        w->setWordWrap(true);
        return w;
    }
    case Kind::Text: {
        auto *w = new QLineEdit(text, parent);
        w->setCursorPosition(0);
        return w;
    }
    case Kind::Button: {
        auto *w = new QPushButton(text, parent);
        w->setAutoDefault(false);
        return w;
    }
    case Kind::Check: {
        auto *w = new QCheckBox(text, parent);
        w->setChecked(ticked);
        return w;
    }
    case Kind::Option: {
        auto *w = new QRadioButton(text, parent);
        w->setChecked(ticked);
        return w;
    }
    case Kind::Frame:
        return new QGroupBox(text, parent);
    case Kind::Picture: {
        // A white picture box for drawing.
        auto *w = new QFrame(parent);
        w->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        w->setAutoFillBackground(true);
        setColours(w, QPalette::WindowText, Qt::black, QPalette::Window, Qt::white);
        return w;
    }
    case Kind::Panel: {
        auto *w = new QWidget(parent);
        w->setAutoFillBackground(true);
        return w;
    }
    case Kind::Grid:
        return new QTableWidget(0, 4, parent);
    case Kind::List:
        return new QListWidget(parent);
    }
    return new QWidget(parent);
}
} // namespace

Form1::Form1(RunServices services, Seams seams, QWidget *parent)
    : QMainWindow(parent)
    , m_services(services)
    , m_openUrl(std::move(seams.openUrl))
    , m_quit(std::move(seams.quit))
    , m_chooseFile(std::move(seams.chooseFile))
{
    if (!m_openUrl)
        m_openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!m_quit)
        m_quit = [] { QCoreApplication::exit(0); };
    if (!m_chooseFile)
        m_chooseFile = [](QWidget *parent) {
            return QFileDialog::getOpenFileName(parent, QStringLiteral("Открыть"));
        };

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(AppPaths::programCaption());
    setFont(DesignScale::font());

    auto *form = new QWidget(this);
    form->setObjectName(QString::fromLatin1(FormLayout::Client));
    form->installEventFilter(this);
    setCentralWidget(form);

    buildMenus();
    buildControls(form);
    dressControls();
    buildThermometerTable();
    buildToolbar(form);

    auto *status = new QStatusBar(this);
    status->setObjectName(QString::fromLatin1(Design::StatusBar));
    setStatusBar(status);

    // The design size of the client area, centred on the screen; main()
    // shows it maximised.
    resize(px(FormLayout::ClientWidth),
           px(FormLayout::ClientHeight) + menuBar()->sizeHint().height() + status->sizeHint().height());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    wireFileMenu();
    wireServicePanelMenu();
}

Form1::~Form1() = default;

// ---------------------------------------------------------------------------
// The window

void Form1::buildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));
    auto menu = [bar](const char *name, const char *title) {
        QMenu *m = bar->addMenu(u8(title));
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Menu"));
        return m;
    };
    auto item = [](QMenu *m, const char *name, const char *text, bool checkable = false) {
        QAction *a = m->addAction(u8(text));
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(checkable);
        return a;
    };

    QMenu *file = menu("mnuFile", "Файл");
    item(file, "mnuOpen", "Открыть");
    item(file, "mnuOpenLog", "Открыть logfile");
    file->addSeparator();
    item(file, "mnuExit", "Выход");

    QMenu *mode = menu("mnuOperationmode", "Выбор режима");
    item(mode, "mnuSS", "Дистилляция", true);
    item(mode, "mnuRt", "Ретификация", true);
    item(mode, "mnuAu", "Auto");

    QMenu *settings = menu("mnuSettings", "Настройки");
    item(settings, "mnuTablTerm", "Таблица термометров", true);
    item(settings, "mnuFTen", "Формула тена давление");
    item(settings, "mnuFTenTemp", "Формула тена температура");
    settings->addSeparator();
    item(settings, "mnuService", "Сервисная панель", true);

    QMenu *calc = menu("mnuCalc", "Калькулятор");
    item(calc, "mnuCalkSp", "Калькулятор спирта");
    item(calc, "mnuCalkSah", "Калькулятор сахара");
}

void Form1::buildControls(QWidget *form)
{
    // Creation order is stacking order: later controls lie on top.
    QHash<QString, QWidget *> containers{{QString::fromLatin1(FormLayout::Client), form}};
    for (const FormLayout::Control &c : FormLayout::controls()) {
        QWidget *parent = containers.value(QString::fromLatin1(c.container));
        Q_ASSERT_X(parent, c.name, "a container comes before its controls");
        QWidget *w = make(c, parent);
        w->setObjectName(QString::fromLatin1(c.name));
        w->setGeometry(pxRect(c.left, c.top, c.width, c.height));
        if (c.pointSize > 0)
            w->setFont(DesignScale::font(c.pointSize, c.bold));
        if (c.flags & FormLayout::Hidden)
            w->hide();
        if (c.kind == FormLayout::Kind::Frame || c.kind == FormLayout::Kind::Picture ||
            c.kind == FormLayout::Kind::Panel)
            containers.insert(w->objectName(), w);
    }
}

// What the layout table does not say: colours, pictures, tips and limits.
void Form1::dressControls()
{
    for (const char *name : {"Label10", "Label22"})
        setColours(control(name), QPalette::WindowText, Qt::red, QPalette::Window, {});

    control<QPushButton>(Design::Command207)->setIcon(Icons::make(Icons::Kind::Up, px(180)));
    control<QPushButton>(Design::Command208)->setIcon(Icons::make(Icons::Kind::Down, px(180)));

    // Pictures only: top up/down, bottom up/down beside the scale; time
    // window wider/narrower under the time panel.
    const struct
    {
        const char *name;
        Icons::Kind icon;
        const char *tip;
    } graphButtons[] = {
        {Design::Command201, Icons::Kind::Up, "Верх шкалы выше"},
        {Design::Command202, Icons::Kind::Down, "Верх шкалы ниже"},
        {Design::Command203, Icons::Kind::Up, "Низ шкалы выше"},
        {Design::Command204, Icons::Kind::Down, "Низ шкалы ниже"},
        {Design::Command205, Icons::Kind::Left, "Окно времени вдвое шире"},
        {Design::Command206, Icons::Kind::Right, "Окно времени вдвое уже"},
    };
    for (const auto &b : graphButtons) {
        auto *w = control<QPushButton>(b.name);
        w->setIcon(Icons::make(b.icon, px(240)));
        w->setToolTip(u8(b.tip));
    }

    // The picture panel on the right edge, with the "спирт 20 см" indicator.
    {
        auto *panel = control("Picture5");
        QLinearGradient g(0, 0, 0, 1);
        g.setCoordinateMode(QGradient::ObjectMode);
        g.setColorAt(0, QColor(225, 235, 245));
        g.setColorAt(1, QColor(150, 170, 195));
        QPalette p = panel->palette();
        p.setBrush(QPalette::Window, QBrush(g));
        panel->setPalette(p);
    }
    // The indicators: white text on their colours.
    const struct
    {
        const char *name;
        QColor back;
    } indicators[] = {
        {"Text39", QColor(255, 128, 0)},  {"Text232", QColor(255, 128, 0)},
        {"Text231", QColor(255, 0, 255)}, {"Text222", QColor(255, 128, 128)},
        {"Text16", QColor(0, 128, 128)},
    };
    for (const auto &ind : indicators)
        setColours(control(ind.name), QPalette::Text, Qt::white, QPalette::Base, ind.back);

    control<QLineEdit>(Design::ComPort)->setMaxLength(2);
    control<QCheckBox>(Design::SysInforming)->setTristate(true);
}

void Form1::buildThermometerTable()
{
    auto *grid = control<QTableWidget>(Design::MSFlexGrid1);
    grid->setToolTip(QStringLiteral("Грид с данными датчиков"));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    // The header texts; the blanks after them set the column widths.
    const char *headers[] = {"Объект                     ", "ROM девайса      ", "Темпереатура девайса",
                             "Вкл/Выкл"};
    const QFontMetrics fm(grid->font());
    for (int c = 0; c < 4; ++c) {
        const QString h = u8(headers[c]);
        grid->setHorizontalHeaderItem(c, new QTableWidgetItem(h.trimmed()));
        grid->setColumnWidth(c, fm.horizontalAdvance(h) + px(180));
    }
}

void Form1::buildToolbar(QWidget *form)
{
    auto *bar = new QToolBar(form);
    bar->setObjectName(QString::fromLatin1(Design::Toolbar1));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(px(300), px(300)));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setGeometry(0, 0, form->width(), px(420));

    // The image list imlToolbarIcons: one picture a button.
    const struct
    {
        const char *key;
        Icons::Kind icon;
        const char *tip;
    } buttons[] = {
        {"start", Icons::Kind::Start, "Пуск: начать перегонку"},
        {"pause", Icons::Kind::Pause, "Пауза"},
        {"stop", Icons::Kind::Stop, "Стоп: закончить перегонку"},
    };
    for (const auto &b : buttons) {
        QAction *a = bar->addAction(Icons::make(b.icon, px(300)), QString::fromLatin1(b.key));
        a->setObjectName(QString::fromLatin1(b.key));
        a->setData(QString::fromLatin1(b.key));
        a->setToolTip(u8(b.tip));
        if (QWidget *w = bar->widgetForAction(a))
            w->setObjectName(QString::fromLatin1(b.key));
    }
    connect(bar, &QToolBar::actionTriggered, this,
            [this](QAction *a) { emit toolbarButtonClick(a->data().toString()); });
}

// ---------------------------------------------------------------------------
// The window's own commands

void Form1::wireFileMenu()
{
    connect(control<QAction>(Design::mnuOpen), &QAction::triggered, this, &Form1::openFile);
    connect(control<QAction>(Design::mnuOpenLog), &QAction::triggered, this, &Form1::openLogFile);
    connect(control<QAction>(Design::mnuExit), &QAction::triggered, this, &Form1::exitProgram);
}

void Form1::wireServicePanelMenu()
{
    connect(control<QAction>(Design::mnuService), &QAction::toggled, this, [this](bool shown) {
        auto *panel = control(Design::ServicePanel);
        if (shown)
            panel->raise();
        else
            panel->stackUnder(control(Design::Picture2));
    });
}

// ---------------------------------------------------------------------------
// Settings, exit and closing

void Form1::LoadSettings()
{
    auto *port = control<QLineEdit>(Design::ComPort);
    auto *measuring = control<QLineEdit>(Design::MeasuringTime);
    auto *informing = control<QCheckBox>(Design::SysInforming);
    auto *profiles = control<QListWidget>(Design::SysProfile);

    // The check box values of the file: 0 clear, 1 ticked, 2 greyed.
    static constexpr Qt::CheckState kStates[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};

    MainSettings current;
    current.comPort = port->text();
    current.measuringTime = measuring->text();
    current.sysInforming = informing->checkState() == Qt::Checked            ? 1
                           : informing->checkState() == Qt::PartiallyChecked ? 2
                                                                             : 0;
    current.sysProfileIndex = profiles->currentRow();
    QStringList items;
    for (int i = 0; i < profiles->count(); ++i)
        items << profiles->item(i)->text();

    const MainSettings s = ::LoadSettings(m_services.settings.path(), current, items);
    port->setText(s.comPort);
    measuring->setText(s.measuringTime);
    informing->setCheckState(kStates[s.sysInforming >= 0 && s.sysInforming <= 2 ? s.sysInforming : 0]);
    if (s.sysProfileIndex >= 0)
        profiles->setCurrentRow(s.sysProfileIndex);
    else
        profiles->setCurrentRow(-1);
}

void Form1::exitProgram()
{
    if (!m_services.prompter.askYesNo(QStringLiteral("Программа о НЁМ"),
                                      QStringLiteral("Выйти из программы?")))
        return;
    // At once: no log line, the 1-Wire line keeps its level.
    end();
}

void Form1::closeEvent(QCloseEvent *event)
{
    event->accept();
    end();
}

void Form1::end()
{
    if (m_ending)
        return;
    m_ending = true;
    // The run cycle ends its run on this signal.
    emit ending();
    m_quit();
}

// ---------------------------------------------------------------------------
// Files

bool Form1::saveDeviceLine(const QString &romText, bool on, const QString &name)
{
    const auto saved = m_services.settings.saveDeviceLine(romText, on, name);
    if (!saved)
        showStatus(QStringLiteral("Ошибка записи настроек: %1").arg(saved.error()));
    return saved.ok();
}

void Form1::openFile()
{
    ModalScope modal;
    // The choice is not used: the item only shows the dialog.
    m_chooseFile(this);
}

void Form1::openLogFile()
{
    // Today's file, by today's date, in the logs/ folder where the log is written.
    const QString path = RunLog::fileFor(AppPaths::logsDir(), m_services.clock.now().date());
    if (!QFileInfo::exists(path)) {
        showStatus(QStringLiteral("Журнала за сегодня нет: %1").arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (!m_openUrl(QUrl::fromLocalFile(path)))
        showStatus(QStringLiteral("Не удалось открыть журнал %1").arg(QDir::toNativeSeparators(path)));
}

void Form1::showStatus(const QString &message)
{
    statusBar()->showMessage(message);
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    // The toolbar spans the window's width, as an aligned control does.
    if (event->type() == QEvent::Resize && watched == centralWidget()) {
        if (auto *bar = control<QToolBar>(Design::Toolbar1))
            bar->resize(centralWidget()->width(), px(420));
    }
    return QMainWindow::eventFilter(watched, event);
}
