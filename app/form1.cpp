#include "app/form1.h"

#include "app/calcmenu.h"
#include "app/dialogprompter.h"
#include "app/icons.h"
#include "app/onewirewiring.h"
#include "app/twips.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/inifile.h"
#include "core/regional.h"
#include "core/runlog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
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
// A place and size in twips, as the window design gives them.
struct Tw
{
    int left, top, width, height;
};

const Qt::Alignment kTopLeft = Qt::AlignLeft | Qt::AlignTop;
const Qt::Alignment kCentred = Qt::AlignHCenter | Qt::AlignTop;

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
}

// The widgets of the design, made with their names, places and texts.
class FormBuilder final
{
public:
    explicit FormBuilder(const Form1 &form) : m_form(form) {}

    template <typename W>
    W *place(W *w, QWidget *parent, const char *name, Tw at) const
    {
        w->setParent(parent);
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(m_form.pxRect(at.left, at.top, at.width, at.height));
        return w;
    }

    QLabel *label(QWidget *parent, const char *name, Tw at, const char *text, Qt::Alignment align = kTopLeft) const
    {
        auto *w = place(new QLabel(u8(text)), parent, name, at);
        w->setAlignment(align);
        w->setWordWrap(true);
        return w;
    }

    QLineEdit *text(QWidget *parent, const char *name, Tw at, const char *text = "") const
    {
        auto *w = place(new QLineEdit(u8(text)), parent, name, at);
        w->setCursorPosition(0);
        return w;
    }

    QPushButton *button(QWidget *parent, const char *name, Tw at, const char *text = "") const
    {
        auto *w = place(new QPushButton(u8(text)), parent, name, at);
        w->setAutoDefault(false);
        return w;
    }

    QCheckBox *check(QWidget *parent, const char *name, Tw at, const char *text, bool ticked) const
    {
        auto *w = place(new QCheckBox(u8(text)), parent, name, at);
        w->setChecked(ticked);
        return w;
    }

    QRadioButton *option(QWidget *parent, const char *name, Tw at, const char *text, bool selected = false) const
    {
        auto *w = place(new QRadioButton(u8(text)), parent, name, at);
        w->setChecked(selected);
        return w;
    }

    QGroupBox *frame(QWidget *parent, const char *name, Tw at, const char *title) const
    {
        return place(new QGroupBox(u8(title)), parent, name, at);
    }

    // A white picture box for drawing.
    QFrame *picture(QWidget *parent, const char *name, Tw at) const
    {
        auto *w = place(new QFrame, parent, name, at);
        w->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        w->setAutoFillBackground(true);
        setColours(w, QPalette::WindowText, Qt::black, QPalette::Window, Qt::white);
        return w;
    }

private:
    const Form1 &m_form;
};

Form1::Form1(StartOptions options, Seams seams, QWidget *parent)
    : QMainWindow(parent)
    , m_options(std::move(options))
    , m_clock(std::move(seams.clock))
    , m_prompter(std::move(seams.prompter))
    , m_openUrl(std::move(seams.openUrl))
    , m_quit(std::move(seams.quit))
    , m_chooseFile(std::move(seams.chooseFile))
{
    if (!m_clock)
        m_clock = std::make_unique<SystemClock>();
    if (!m_prompter)
        m_prompter = std::make_unique<DialogPrompter>(this);
    if (!m_openUrl)
        m_openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!m_quit)
        m_quit = [] { QCoreApplication::exit(0); };
    if (!m_chooseFile)
        m_chooseFile = [](QWidget *parent) { return QFileDialog::getOpenFileName(parent, QStringLiteral("Открыть")); };

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        m_dpi = screen->logicalDotsPerInch();

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Alembix"));
    setFont(Twips::designFont());

    auto *form = new QWidget(this);
    form->setObjectName(QStringLiteral("Form1Client"));
    form->installEventFilter(this);
    setCentralWidget(form);

    buildMenus();
    // Creation order is stacking order: later controls lie on top.
    buildRunTimes(form);
    buildHeaterPanel(form);
    buildTakeoffPanel(form);
    buildBoilerPanels(form);
    buildServicePanel(form);
    buildGraph(form);
    buildIndicators(form);
    buildThermometerTable(form);
    buildHiddenFields(form);
    buildToolbar(form);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(status);

    // The design size of the client area, centred on the screen; main()
    // shows it maximised.
    resize(px(15240), px(10155) + menuBar()->sizeHint().height() + status->sizeHint().height());
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The log file is named by today's date once, here: a run past midnight
    // stays in the start-up day's file.
    m_runLog = std::make_unique<RunLog>(AppPaths::logsDir(), *m_clock, Regional::locale());
    m_runLog->onFailure = [this](const QString &message) { showStatus(message); };

    wireSubsystems();
}

Form1::~Form1() = default;

int Form1::px(int twips) const
{
    return Twips::toPixels(twips, m_dpi);
}

QRect Form1::pxRect(int left, int top, int width, int height) const
{
    return Twips::toPixels(left, top, width, height, m_dpi);
}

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

void Form1::buildToolbar(QWidget *form)
{
    auto *bar = new QToolBar(form);
    bar->setObjectName(QStringLiteral("Toolbar1"));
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

void Form1::buildRunTimes(QWidget *form)
{
    const FormBuilder b(*this);
    b.label(form, "Label2", {120, 600, 1695, 255}, "Время начала", kCentred);
    b.label(form, "Label4", {2040, 600, 1335, 255}, "Текущее время", kCentred);
    b.label(form, "Label3", {3480, 600, 1815, 255}, "Время окончания", kCentred);
}

void Form1::buildHeaterPanel(QWidget *form)
{
    const FormBuilder b(*this);
    const QFont big = Twips::designFont(13.5, true);

    b.frame(form, "Frame1", {0, 840, 2175, 1095}, "Управление теном");
    QGroupBox *manual = b.frame(form, "Frame2", {360, 1560, 3135, 2655}, "вручную");
    b.label(manual, "Label1", {1920, 960, 975, 615}, "температура отключения тенов", kCentred);
    b.text(manual, "Text12", {2280, 1560, 615, 495}, "99")->setFont(big);

    // The mode options stand on the window, over the frames' corners.
    b.option(form, "Option1", {120, 1080, 1695, 255}, "давлением");
    b.option(form, "Option2", {120, 1320, 1695, 255}, "температурой");
    b.option(form, "Option3", {120, 1560, 1575, 255}, "", true);

    QPushButton *plus = b.button(form, "Command207", {480, 1800, 615, 495}, "+");
    QPushButton *minus = b.button(form, "Command208", {480, 2760, 615, 495}, "-");
    plus->setIcon(Icons::make(Icons::Kind::Up, px(180)));
    minus->setIcon(Icons::make(Icons::Kind::Down, px(180)));
    b.text(form, "Text15", {480, 2280, 615, 495});
    b.text(form, "Text2", {1200, 2265, 975, 510});
    for (QWidget *w : {static_cast<QWidget *>(plus), static_cast<QWidget *>(minus),
                       control<QWidget>(QStringLiteral("Text15")), control<QWidget>(QStringLiteral("Text2"))})
        w->setFont(big);
    b.check(form, "Check1", {480, 3360, 2175, 255}, "2 тена (ректификация)", false);
    b.check(form, "Check2", {480, 3720, 1575, 255}, "2 тена (разгон)", false);
    b.text(form, "Text31", {2640, 3600, 615, 480}, "80")->setFont(big);

    b.label(form, "Label11", {840, 4200, 3855, 255}, "простой");
}

void Form1::buildTakeoffPanel(QWidget *form)
{
    const FormBuilder b(*this);
    const QFont big = Twips::designFont(13.5, true);

    QGroupBox *takeoff = b.frame(form, "Frame11", {3600, 960, 2415, 3255}, "Управление отбором");
    b.button(takeoff, "Command21", {120, 240, 615, 495}, "+")->setFont(big);
    b.text(takeoff, "Text46", {120, 720, 615, 495})->setFont(big);
    b.button(takeoff, "Command22", {120, 1200, 615, 495}, "-")->setFont(big);
    b.text(takeoff, "Text47", {840, 705, 855, 510})->setFont(big);
    b.option(takeoff, "Option7", {120, 1680, 2000, 240}, "выключено", true);
    b.option(takeoff, "Option8", {120, 1920, 2000, 240}, "головы");
    b.option(takeoff, "Option11", {120, 2160, 2000, 240}, "тело");
    b.option(takeoff, "Option12", {120, 2400, 2000, 240}, "тело-авто");

    b.check(form, "Check3", {7800, 3720, 1095, 240}, "звуки", true);
}

void Form1::buildBoilerPanels(QWidget *form)
{
    const FormBuilder b(*this);

    QGroupBox *percent = b.frame(form, "Frame19", {7680, 840, 2775, 1095}, "Процент в кеге");
    b.label(percent, "Label13", {120, 240, 1575, 255}, "измерено");
    b.label(percent, "Label14", {120, 720, 1575, 255}, "по температуре");
    b.label(percent, "Label15", {2280, 240, 255, 375}, "%")->setFont(Twips::designFont(12));
    b.label(percent, "Label16", {2280, 600, 255, 375}, "%")->setFont(Twips::designFont(12));
    QLabel *regime = b.label(percent, "Label10", {120, 480, 1575, 255}, "");
    setColours(regime, QPalette::WindowText, Qt::red, QPalette::Window, {});
    // Over the frame, on the window.
    b.text(form, "Text33", {9480, 1080, 495, 375}, "40");
    b.text(form, "Text32", {9480, 1440, 495, 375});

    QGroupBox *volume = b.frame(form, "Frame20", {7200, 2040, 3255, 1455}, "Объём в кеге [ л.]");
    QLabel *mode = b.label(volume, "Label22", {120, 360, 2295, 375}, "");
    mode->setFont(Twips::designFont(8.25, true));
    setColours(mode, QPalette::WindowText, Qt::red, QPalette::Window, {});
    b.label(volume, "Label17", {480, 720, 615, 255}, "брага");
    b.label(volume, "Label18", {1200, 720, 615, 255}, "вода");
    b.label(volume, "Label19", {1920, 720, 615, 255}, "спирт");
    b.label(volume, "Label20", {2520, 720, 735, 255}, "остаток");
    b.label(volume, "Label21", {2520, 120, 735, 255}, "выход");
    b.text(volume, "Text11", {360, 960, 615, 375}, "20");
    b.text(volume, "Text34", {1080, 960, 615, 375});
    b.text(volume, "Text23", {1800, 960, 615, 375});
    b.text(volume, "Text35", {2520, 960, 615, 375});
    b.text(volume, "Text36", {2520, 360, 615, 375});

    b.text(form, "Text22", {9480, 9720, 1335, 375});
}

void Form1::buildServicePanel(QWidget *form)
{
    const FormBuilder b(*this);
    // The panel lies in the graph's rectangle, beneath it; the menu item
    // "Сервисная панель" brings it to the top. Places inside are relative to
    // the graph's corner (120, 4560).
    auto *panel = b.place(new QWidget, form, "ServicePanel", {120, 4560, 9255, 4335});
    panel->setAutoFillBackground(true);
    auto at = [](int left, int top, int width, int height) { return Tw{left - 120, top - 4560, width, height}; };

    const struct
    {
        int top;
        const char *field;
        const char *button;
        const char *labelName;
        const char *label;
    } rows[] = {
        {4680, "Text3", "Command11", "Label30", "session_handle"},
        {5040, "Text4", "Command12", "Label31", "TMValidSession"},
        {5400, "Text5", "Command13", "Label32", "TMEndSession "},
        {5760, "Text6", "Command14", "Label33", "TMOneWireLevel 000"},
        {6120, nullptr, "Command15", "Label34", "опрос"},
        {6480, "Text7", nullptr, "Label35", "MeasureProcess"},
        {6840, "Text8", "Command16", "Label36", "TMOneWireLevel 010"},
        {7200, "Text9", "Command17", "Label37", "TMOneWireLevel 020"},
        {7800, "Text37", nullptr, "Label38", "dmmy"},
        {8160, nullptr, "Command19", "Label39", "как unload"},
        {8520, "Text44", nullptr, "Label40", "POW"},
    };
    for (const auto &r : rows) {
        if (r.field)
            b.text(panel, r.field, at(120, r.top, 465, 315));
        if (r.button)
            b.button(panel, r.button, at(600, r.top, 465, 315), r.button);
        b.label(panel, r.labelName, at(1080, r.top + 30, 2055, 255), r.label);
    }
    b.button(panel, "Command18", at(3240, 4680, 1095, 315), "Command18");
    b.button(panel, "Command20", at(3240, 7800, 1095, 315), "Command20");
}

void Form1::buildGraph(QWidget *form)
{
    const FormBuilder b(*this);
    b.picture(form, "Picture2", {120, 4560, 9255, 4335});
    b.picture(form, "Picture3", {9360, 4560, 855, 4335});
    b.picture(form, "Picture4", {120, 8880, 9255, 375});

    // Pictures only: top up/down, bottom up/down beside the scale; time
    // window wider/narrower under the time panel.
    const struct
    {
        const char *name;
        Tw at;
        Icons::Kind icon;
        const char *tip;
    } buttons[] = {
        {"Command201", {10215, 4560, 375, 375}, Icons::Kind::Up, "Верх шкалы выше"},
        {"Command202", {10215, 4935, 375, 375}, Icons::Kind::Down, "Верх шкалы ниже"},
        {"Command203", {10215, 8145, 375, 375}, Icons::Kind::Up, "Низ шкалы выше"},
        {"Command204", {10215, 8520, 375, 375}, Icons::Kind::Down, "Низ шкалы ниже"},
        {"Command205", {120, 9300, 375, 375}, Icons::Kind::Left, "Окно времени вдвое шире"},
        {"Command206", {540, 9300, 375, 375}, Icons::Kind::Right, "Окно времени вдвое уже"},
    };
    for (const auto &btn : buttons) {
        QPushButton *w = b.button(form, btn.name, btn.at);
        w->setIcon(Icons::make(btn.icon, px(240)));
        w->setToolTip(u8(btn.tip));
    }
    b.label(form, "Label5", {1020, 9360, 1335, 255}, "");
    b.check(form, "Check5", {2400, 9360, 2055, 255}, "показывать график", true);
    b.text(form, "Text220", {4560, 9300, 1095, 375});
    b.text(form, "Text221", {9360, 8895, 855, 375});
    b.text(form, "Text218", {5760, 9300, 1095, 375})->hide();
    b.text(form, "Text209", {10920, 6720, 615, 375});
}

void Form1::buildIndicators(QWidget *form)
{
    const FormBuilder b(*this);

    // The picture panel on the right edge, with the "спирт 20 см" indicator.
    QFrame *panel = b.place(new QFrame, form, "Picture5", {12600, 0, 2535, 9855});
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAutoFillBackground(true);
    {
        QLinearGradient g(0, 0, 0, 1);
        g.setCoordinateMode(QGradient::ObjectMode);
        g.setColorAt(0, QColor(225, 235, 245));
        g.setColorAt(1, QColor(150, 170, 195));
        QPalette p = panel->palette();
        p.setBrush(QPalette::Window, QBrush(g));
        panel->setPalette(p);
    }

    const QFont caption = Twips::designFont(9.75, true);
    const struct
    {
        QWidget *parent;
        const char *frameName;
        Tw frame;
        const char *title;
        const char *boxName;
        Tw box;
        QColor back;
        bool bold;
        bool boldCaption;
    } indicators[] = {
        {panel, "Frame23", {720, 6360, 1695, 855}, "спирт 20 см", "Text39", {840, 6600, 1575, 615},
         QColor(255, 128, 0), true, false},
        {form, "Frame14", {11520, 6360, 1695, 855}, "терм.2_20см", "Text232", {11640, 6600, 1575, 615},
         QColor(255, 128, 0), false, true},
        {form, "Frame7", {11520, 7920, 1695, 855}, "терм.1_кег", "Text231", {11640, 8160, 1575, 615},
         QColor(255, 0, 255), false, true},
        {form, "Frame4", {11520, 9120, 1695, 855}, "нагреватель", "Text222", {11640, 9360, 1575, 615},
         QColor(255, 128, 128), false, true},
        {form, "Frame18", {13320, 7920, 1695, 855}, " спирт", "Text16", {13440, 8160, 1575, 600},
         QColor(0, 128, 128), false, true},
    };
    for (const auto &ind : indicators) {
        QGroupBox *f = b.frame(ind.parent, ind.frameName, ind.frame, ind.title);
        if (ind.boldCaption)
            f->setFont(caption);
        QLineEdit *box = b.text(ind.parent, ind.boxName, ind.box);
        box->setFont(Twips::designFont(24, ind.bold));
        setColours(box, QPalette::Text, Qt::white, QPalette::Base, ind.back);
    }
}

void Form1::buildThermometerTable(QWidget *form)
{
    const FormBuilder b(*this);
    auto *grid = b.place(new QTableWidget(0, 4), form, "MSFlexGrid1", {120, 840, 6975, 2775});
    grid->setToolTip(QStringLiteral("Грид с данными датчиков"));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    // The header texts; the blanks after them set the column widths.
    const char *headers[] = {"Объект                     ", "ROM девайса      ", "Темпереатура девайса", "Вкл/Выкл"};
    const QFontMetrics fm(grid->font());
    for (int c = 0; c < 4; ++c) {
        const QString h = u8(headers[c]);
        grid->setHorizontalHeaderItem(c, new QTableWidgetItem(h.trimmed()));
        grid->setColumnWidth(c, fm.horizontalAdvance(h) + px(180));
    }
    grid->hide();
    b.button(form, "Command1", {120, 3720, 2295, 375}, "Resresh devices list")->hide();
    b.button(form, "Command3", {2520, 3720, 2295, 375}, "Измерение темпиратуры")->hide();
}

void Form1::buildHiddenFields(QWidget *form)
{
    const FormBuilder b(*this);
    QLineEdit *port = b.text(form, "ComPort", {0, 0, 495, 285}, "1");
    port->setMaxLength(2);
    port->hide();
    b.text(form, "MeasuringTime", {0, 0, 495, 285})->hide();
    QCheckBox *informing = b.check(form, "SysInforming", {0, 0, 1215, 255}, "SysInforming", false);
    informing->setTristate(true);
    informing->hide();
    b.place(new QListWidget, form, "SysProfile", {0, 0, 2415, 615})->hide();
}

// ---------------------------------------------------------------------------
// Wiring

void Form1::wireSubsystems()
{
    wireFileMenu();
    wireServicePanelMenu();
    wireCalculatorMenu(this); // app/calcmenu: the two calculator windows
}

void Form1::wireFileMenu()
{
    connect(control<QAction>(QStringLiteral("mnuOpen")), &QAction::triggered, this, &Form1::openFile);
    connect(control<QAction>(QStringLiteral("mnuOpenLog")), &QAction::triggered, this, &Form1::openLogFile);
    connect(control<QAction>(QStringLiteral("mnuExit")), &QAction::triggered, this, &Form1::exitProgram);
}

void Form1::wireServicePanelMenu()
{
    connect(control<QAction>(QStringLiteral("mnuService")), &QAction::toggled, this, [this](bool shown) {
        auto *panel = control<QWidget>(QStringLiteral("ServicePanel"));
        if (shown)
            panel->raise();
        else
            panel->stackUnder(control<QWidget>(QStringLiteral("Picture2")));
    });
}

// ---------------------------------------------------------------------------
// Start-up, exit and closing

void Form1::startUp()
{
    if (m_started)
        return;
    m_started = true;

    // 1. Steps and the boxes that show them.
    m_state.HeaterSteps = 0;
    m_state.TakeoffSteps = 0;
    control<QLineEdit>(QStringLiteral("Text47"))->setText(QString::number(m_state.TakeoffWidth));
    control<QLineEdit>(QStringLiteral("Text46"))->setText(QString::number(m_state.TakeoffSteps));
    control<QLineEdit>(QStringLiteral("Text2"))->setText(QString::number(m_state.HeaterCounter));
    control<QLineEdit>(QStringLiteral("Text15"))->setText(QString::number(m_state.HeaterSteps));

    // 2. The settings file (the log file was fixed when the window was made).
    m_iniPath = AppPaths::iniPath();

    // 3. Discovery, before the settings: they select an entry it lists.
    ScanDevices();

    // 4.
    LoadSettings();

    // 5. Rectification is the mode at start-up.
    control<QAction>(QStringLiteral("mnuRt"))->setChecked(true);

    // 6. The column header line.
    Save2Log(QStringLiteral("нагреватель ") + QStringLiteral("терм.1_кег ") + QStringLiteral("отбор_A "));
}

void Form1::ScanDevices()
{
    // The adapter is chosen here, at the first discovery (app/onewirewiring).
    // Discovery runs on the bus thread; when it comes back after start-up
    // went on, the settings select their entry in the list it made.
    OneWireWiring &oneWire = wireOneWire(*this);
    connect(
        &oneWire, &OneWireWiring::startUpScanDone, this, [this] { LoadSettings(); },
        Qt::SingleShotConnection);
    oneWire.ScanDevices();
}

void Form1::LoadSettings()
{
    auto *port = control<QLineEdit>(QStringLiteral("ComPort"));
    auto *measuring = control<QLineEdit>(QStringLiteral("MeasuringTime"));
    auto *informing = control<QCheckBox>(QStringLiteral("SysInforming"));
    auto *profiles = control<QListWidget>(QStringLiteral("SysProfile"));

    // The check box values of the file: 0 clear, 1 ticked, 2 greyed.
    static constexpr Qt::CheckState kStates[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};

    MainSettings current;
    current.comPort = port->text();
    current.measuringTime = measuring->text();
    current.sysInforming = informing->checkState() == Qt::Checked ? 1
                           : informing->checkState() == Qt::PartiallyChecked ? 2
                                                                              : 0;
    current.sysProfileIndex = profiles->currentRow();
    QStringList items;
    for (int i = 0; i < profiles->count(); ++i)
        items << profiles->item(i)->text();

    const MainSettings s = ::LoadSettings(m_iniPath, current, items);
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
    if (!m_prompter->askYesNo(QStringLiteral("Программа о НЁМ"), QStringLiteral("Выйти из программы?")))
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
    m_state.RunActive = 0;
    emit ending();
    m_quit();
}

// ---------------------------------------------------------------------------
// Files

bool Form1::Save2Log(const QString &text)
{
    return m_runLog->Save2Log(text);
}

bool Form1::saveDeviceLine(const QString &romText, bool on, const QString &name)
{
    QString error;
    if (::SaveDeviceLine(romText, on, name, m_iniPath.isEmpty() ? AppPaths::iniPath() : m_iniPath, &error))
        return true;
    showStatus(QStringLiteral("Ошибка записи настроек: %1").arg(error));
    return false;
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
    const QString path = RunLog::fileFor(AppPaths::logsDir(), m_clock->now().date());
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
        if (auto *bar = control<QToolBar>(QStringLiteral("Toolbar1")))
            bar->resize(centralWidget()->width(), px(420));
    }
    return QMainWindow::eventFilter(watched, event);
}
