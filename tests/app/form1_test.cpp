// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/application.h"
#include "app/form1.h"
#include "app/formlayout.h"
#include "core/apppaths.h"
#include "core/clock.h"
#include "core/cp1251.h"
#include "core/designnames.h"
#include "core/regional.h"
#include "core/runlog.h"
#include "core/twips.h"
#include "onewire/busexecutor.h"
#include "tests/support/scriptedprompter.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace
{
// A window on a manual clock and scripted answers, in a home of its own:
// the whole program, or only the window as designed (no subsystem adds to
// its menus or boxes).
struct Harness
{
    enum Build { Program, WindowOnly };

    explicit Harness(const QString &home, QDateTime start = QDateTime(QDate(2008, 12, 25), QTime(14, 3, 27)),
                     Build build = Program)
    {
        AppPaths::setHome(home);
        Application::Seams seams;
        auto c = std::make_unique<ManualClock>(start);
        auto p = std::make_unique<ScriptedPrompter>();
        clock = c.get();
        prompter = p.get();
        seams.clock = std::move(c);
        seams.prompter = std::move(p);
        seams.busExecutor = std::make_unique<SyncBusExecutor>();
        seams.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        seams.quit = [this] { ++quits; };
        seams.chooseFile = [this](QWidget *) {
            modalDepthInDialog = ModalScope::depth();
            return QStringLiteral("/nowhere/chosen.txt");
        };
        if (build == WindowOnly) {
            // The services the application would hand the window.
            alone = std::make_unique<Alone>(std::move(seams.clock), std::move(seams.prompter));
            Form1::Seams own{std::move(seams.openUrl), std::move(seams.quit), std::move(seams.chooseFile)};
            window = std::make_unique<Form1>(alone->services(), std::move(own));
            form = window.get();
        } else {
            app = std::make_unique<Application>(StartOptions{}, std::move(seams));
            form = &app->window();
        }
    }
    Harness(const QString &home, Build build)
        : Harness(home, QDateTime(QDate(2008, 12, 25), QTime(14, 3, 27)), build)
    {
    }
    void startUp() { app->startUp(); }

    template <typename T = QWidget> T *get(const char *name) const
    {
        T *w = form->control<T>(QString::fromLatin1(name));
        if (!w)
            qWarning("no control %s", name);
        return w;
    }

    ManualClock *clock = nullptr;
    ScriptedPrompter *prompter = nullptr;
    QList<QUrl> opened;
    int quits = 0;
    int modalDepthInDialog = -1;
    struct Alone
    {
        Alone(std::unique_ptr<Clock> c, std::unique_ptr<Prompter> p)
            : clock(std::move(c))
            , prompter(std::move(p))
            , log(AppPaths::logsDir(), *clock, Regional::locale())
        {
        }
        RunServices services() { return {*clock, history, *prompter, log, settings}; }

        std::unique_ptr<Clock> clock;
        std::unique_ptr<Prompter> prompter;
        RunHistory history;
        SettingsStore settings{AppPaths::iniPath()};
        RunLog log;
    };

    std::unique_ptr<Application> app;
    std::unique_ptr<Alone> alone;
    std::unique_ptr<Form1> window;
    Form1 *form = nullptr;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString logFile(const QString &home, const char *day)
{
    return QDir(home).filePath(QStringLiteral("logs/%1.txt").arg(QLatin1String(day)));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QByteArray kHeader = Cp1251::encode(QStringLiteral("нагреватель терм.1_кег отбор_A "));
} // namespace

class Form1Test final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase()
    {
        m_shared.reset();
        m_designed.reset();
    }

    void twipsToPixels_data();
    void twipsToPixels();
    void layout_data();
    void layout();
    void everyDesignNameIsOnTheWindowOnce_data();
    void everyDesignNameIsOnTheWindowOnce();
    void labelsShowTheirWholeText_data();
    void labelsShowTheirWholeText();
    void loadState();
    void menus_data();
    void menus();
    void toolbarButtonsPassTheirKeys();

    void startUpWithoutSettingsOrAdapter();
    void startUpReadsMainSection_data();
    void startUpReadsMainSection();
    void exitQuestion_data();
    void exitQuestion();
    void closingEndsWithoutQuestion();
    void runPastMidnightStaysInStartUpDayFile();
    void unwritableHomeStillStarts();
    void openShowsTheDialogAsModal();
    void servicePanelComesToTheTop();

private:
    // One started program for the read-only checks of many rows.
    Harness &shared();

    std::unique_ptr<QTemporaryDir> m_home;
    QTemporaryDir m_sharedHome;
    std::unique_ptr<Harness> m_shared;
    QTemporaryDir m_designedHome;
    std::unique_ptr<Harness> m_designed;
};

Harness &Form1Test::shared()
{
    if (!m_shared) {
        m_shared = std::make_unique<Harness>(m_sharedHome.path());
        m_shared->startUp();
    }
    return *m_shared;
}

void Form1Test::initTestCase()
{
    Regional::setLocale(QLocale(QStringLiteral("ru_RU")));
}

void Form1Test::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
}

void Form1Test::twipsToPixels_data()
{
    QTest::addColumn<int>("twips");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("pixels");
    QTest::newRow("96 dpi: 15 a pixel") << 15240 << 96.0 << 1016;
    QTest::newRow("96 dpi rounds") << 255 << 96.0 << 17;
    QTest::newRow("120 dpi") << 1440 << 120.0 << 120;
    QTest::newRow("144 dpi") << 420 << 144.0 << 42;
}

void Form1Test::twipsToPixels()
{
    QFETCH(int, twips);
    QFETCH(double, dpi);
    QTEST(Twips::toPixels(twips, dpi), "pixels");
}

// Controls of the window design, a few of each kind written out here from
// the design (not taken from the window's own layout table): class,
// container, caption, place, and whether it is ticked and shown at load.
void Form1Test::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("hidden");

    struct Row
    {
        const char *name, *className, *container, *text;
        QRect twips;
        bool ticked = false;
        bool hidden = false;
    };
    const Row rows[] = {
        {"Label2", "QLabel", "Form1Client", "Время начала", {120, 600, 1695, 255}},
        {"Label21", "QLabel", "Frame20", "выход", {2520, 120, 735, 255}},
        {"Label30", "QLabel", "ServicePanel", "session_handle", {960, 150, 2055, 255}},
        {"Text12", "QLineEdit", "Frame2", "99", {2280, 1560, 615, 495}},
        {"Text231", "QLineEdit", "Form1Client", "", {11640, 8160, 1575, 615}},
        {"Text39", "QLineEdit", "Picture5", "", {840, 6600, 1575, 615}},
        {"Text218", "QLineEdit", "Form1Client", "", {5760, 9300, 1095, 375}, false, true},
        {"Command207", "QPushButton", "Form1Client", "+", {480, 1800, 615, 495}},
        {"Command21", "QPushButton", "Frame11", "+", {120, 240, 615, 495}},
        {"Command18", "QPushButton", "ServicePanel", "Command18", {3120, 120, 1095, 315}},
        {"Command3",
         "QPushButton",
         "Form1Client",
         "Измерение темпиратуры",
         {2520, 3720, 2295, 375},
         false,
         true},
        {"Check1", "QCheckBox", "Form1Client", "2 тена (ректификация)", {480, 3360, 2175, 255}},
        {"Check3", "QCheckBox", "Form1Client", "звуки", {7800, 3720, 1095, 240}, true},
        {"Option3", "QRadioButton", "Form1Client", "", {120, 1560, 1575, 255}, true},
        {"Option12", "QRadioButton", "Frame11", "тело-авто", {120, 2400, 2000, 240}},
        {"Frame1", "QGroupBox", "Form1Client", "Управление теном", {0, 840, 2175, 1095}},
        {"Frame23", "QGroupBox", "Picture5", "спирт 20 см", {720, 6360, 1695, 855}},
        {"Picture2", "QFrame", "Form1Client", "", {120, 4560, 9255, 4335}},
        {"Picture5", "QFrame", "Form1Client", "", {12600, 0, 2535, 9855}},
        {"ServicePanel", "QWidget", "Form1Client", "", {120, 4560, 9255, 4335}},
        {"MSFlexGrid1", "QTableWidget", "Form1Client", "", {120, 840, 6975, 2775}, false, true},
        {"SysProfile", "QListWidget", "Form1Client", "", {0, 0, 2415, 615}, false, true},
    };
    for (const Row &r : rows) {
        QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromLatin1(r.className)
                              << QString::fromLatin1(r.container) << QString::fromUtf8(r.text) << r.twips
                              << r.ticked << r.hidden;
    }
}

void Form1Test::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, container);
    QFETCH(QString, text);
    QFETCH(QRect, twips);
    QFETCH(bool, ticked);
    QFETCH(bool, hidden);

    // One window as designed serves every row.
    if (!m_designed)
        m_designed = std::make_unique<Harness>(m_designedHome.path(), Harness::WindowOnly);
    Form1 *form = m_designed->form;
    QWidget *w = form->control<QWidget>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(w->parentWidget()->objectName(), container);
    QString shown;
    if (auto *l = qobject_cast<QLabel *>(w))
        shown = l->text();
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        shown = e->text();
    else if (auto *b = qobject_cast<QAbstractButton *>(w))
        shown = b->text();
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        shown = g->title();
    QCOMPARE(shown, text);
    QCOMPARE(w->geometry(),
             Twips::toPixels(twips.x(), twips.y(), twips.width(), twips.height(), form->dpi()));
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        QCOMPARE(b->isChecked(), ticked);
    // Shown with its container unless the design hides it.
    QCOMPARE(!w->isVisibleTo(w->parentWidget()), hidden);
}

// Every name a view or wiring looks up (core/designnames.h) finds exactly
// one object of the window itself, so no lookup comes back empty or picks
// the wrong one of two.
void Form1Test::everyDesignNameIsOnTheWindowOnce_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : Design::allNames())
        QTest::newRow(qPrintable(name)) << name;
}

void Form1Test::everyDesignNameIsOnTheWindowOnce()
{
    QFETCH(QString, name);
    Form1 *form = shared().form;
    QVERIFY(form->control<QObject>(name));
    int own = 0;
    for (QObject *o : form->findChildren<QObject *>(name))
        own += Controls::belongsTo(o, form) ? 1 : 0;
    QCOMPARE(own, 1);
}

// A label's words each fit its width (a word never breaks), its wrapped
// lines fit its height, and inside a frame it stays clear of the frame's
// border and title.
void Form1Test::labelsShowTheirWholeText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("insideFrame");
    for (const FormLayout::Control &c : FormLayout::controls()) {
        if (c.kind == FormLayout::Kind::Label && *c.text)
            // "выход" stands in Frame20's title band, over its column.
            QTest::newRow(c.name) << QString::fromLatin1(c.name) << (qstrcmp(c.name, "Label21") != 0);
    }
}

void Form1Test::labelsShowTheirWholeText()
{
    QFETCH(QString, name);
    QFETCH(bool, insideFrame);
    auto *label = shared().form->control<QLabel>(name);
    QVERIFY(label);
    const QFontMetrics fm(label->font());
    for (const QString &word : label->text().split(u' ', Qt::SkipEmptyParts))
        QVERIFY2(fm.horizontalAdvance(word) <= label->width(),
                 qPrintable(QStringLiteral("%1: «%2» %3 px in %4 px")
                                .arg(name, word)
                                .arg(fm.horizontalAdvance(word))
                                .arg(label->width())));
    const QRect wrapped =
        fm.boundingRect(QRect(0, 0, label->width(), 10000), Qt::TextWordWrap, label->text());
    QVERIFY2(wrapped.height() <= label->height(), qPrintable(QStringLiteral("%1: %2 px of text in %3 px")
                                                                 .arg(name)
                                                                 .arg(wrapped.height())
                                                                 .arg(label->height())));
    if (auto *frame = qobject_cast<QGroupBox *>(label->parentWidget()); frame && insideFrame) {
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect box =
            frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, frame);
        const int textTop = label->y() + (label->height() - fm.height()) / 2;
        QVERIFY2(textTop >= box.top(),
                 qPrintable(QStringLiteral("%1: text at %2 px, the frame's inside from %3 px")
                                .arg(name)
                                .arg(textTop)
                                .arg(box.top())));
    }
}

void Form1Test::loadState()
{
    Harness h(m_home->path());
    for (const char *selected : {"Option3", "Option7"})
        QVERIFY2(h.get<QRadioButton>(selected)->isChecked(), selected);
    for (const char *ticked : {"Check3", "Check5"})
        QVERIFY2(h.get<QCheckBox>(ticked)->isChecked(), ticked);
    for (const char *clear : {"Check1", "Check2"})
        QVERIFY2(!h.get<QCheckBox>(clear)->isChecked(), clear);
    for (const char *hidden : {"MSFlexGrid1", "Command1", "Command3", "ComPort", "MeasuringTime",
                               "SysInforming", "SysProfile", "Text218"})
        QVERIFY2(h.get(hidden)->isHidden(), hidden);
    QCOMPARE(h.get<QLineEdit>("ComPort")->text(), QStringLiteral("1"));
    QCOMPARE(h.get<QLineEdit>("ComPort")->maxLength(), 2);

    auto *grid = h.get<QTableWidget>("MSFlexGrid1");
    QCOMPARE(grid->columnCount(), 4);
    const QStringList headers{"Объект", "ROM девайса", "Темпереатура девайса", "Вкл/Выкл"};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(grid->horizontalHeaderItem(c)->text(), headers.at(c));
    QCOMPARE(grid->toolTip(), QStringLiteral("Грид с данными датчиков"));

    // Indicator boxes: white text on their colours, 24 pt.
    auto *boiler = h.get<QLineEdit>("Text231");
    QCOMPARE(boiler->palette().color(QPalette::Base), QColor(255, 0, 255));
    QCOMPARE(boiler->palette().color(QPalette::Text), QColor(Qt::white));
    QCOMPARE(boiler->font().pointSizeF(), 24.0);
    QCOMPARE(h.get("Text12")->font().pointSizeF(), 13.5);
    QVERIFY(h.get("Text12")->font().bold());
    QCOMPARE(h.get("Frame7")->font().pointSizeF(), 9.75);
    QVERIFY(h.get("Frame7")->font().bold());
    QCOMPARE(h.get("Label2")->font().pointSizeF(), 8.25);

    QVERIFY(!h.get<QAction>("mnuRt")->isChecked()); // checked by start-up
    h.startUp();
    QVERIFY(h.get<QAction>("mnuRt")->isChecked());
    QVERIFY(!h.get<QAction>("mnuSS")->isChecked());
    for (const char *zero : {"Text47", "Text46", "Text2", "Text15"})
        QCOMPARE(h.get<QLineEdit>(zero)->text(), QStringLiteral("0"));
}

void Form1Test::menus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QStringList>("items"); // objectName=text, in order
    QTest::newRow("Файл") << "mnuFile"
                          << QStringList{"mnuOpen=Открыть", "mnuOpenLog=Открыть logfile", "mnuExit=Выход"};
    QTest::newRow("Выбор режима") << "mnuOperationmode"
                                  << QStringList{"mnuSS=Дистилляция", "mnuRt=Ретификация", "mnuAu=Auto"};
    QTest::newRow("Настройки") << "mnuSettings"
                               << QStringList{
                                      "mnuTablTerm=Таблица термометров", "mnuFTen=Формула тена давление",
                                      "mnuFTenTemp=Формула тена температура", "mnuService=Сервисная панель"};
    QTest::newRow("Калькулятор") << "mnuCalc"
                                 << QStringList{"mnuCalkSp=Калькулятор спирта",
                                                "mnuCalkSah=Калькулятор сахара"};
}

void Form1Test::menus()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, items);
    Harness h(m_home->path(), Harness::WindowOnly);
    auto *m = h.form->control<QMenu>(menu);
    QVERIFY(m);
    QCOMPARE(m->title(), QString::fromUtf8(QTest::currentDataTag()));
    QStringList got;
    for (QAction *a : m->actions()) {
        if (!a->isSeparator())
            got << a->objectName() + u'=' + a->text();
    }
    QCOMPARE(got, items);
}

void Form1Test::toolbarButtonsPassTheirKeys()
{
    Harness h(m_home->path());
    auto *bar = h.get<QToolBar>("Toolbar1");
    QVERIFY(bar);
    QCOMPARE(bar->height(), h.form->px(420));
    QSignalSpy clicks(h.form, &Form1::toolbarButtonClick);
    for (const char *key : {"start", "pause", "stop"}) {
        auto *button = h.form->control<QToolButton>(QString::fromLatin1(key));
        QVERIFY2(button, key);
        QVERIFY(!button->icon().isNull());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(clicks.takeFirst().at(0).toString(), QString::fromLatin1(key));
    }
}

void Form1Test::startUpWithoutSettingsOrAdapter()
{
    Harness h(m_home->path());
    h.startUp();
    QCOMPARE(readAll(logFile(m_home->path(), "25-12-2008")),
             QByteArray("25.12.2008 14:03:27 ") + kHeader + "\r\n");
    QCOMPARE(h.get<QTableWidget>("MSFlexGrid1")->rowCount(), 0);
    auto *profiles = h.get<QListWidget>("SysProfile");
    QCOMPARE(profiles->count(), 1);
    QCOMPARE(profiles->item(0)->text(), QString());
    QCOMPARE(profiles->currentRow(), -1);
    QCOMPARE(h.get<QLineEdit>("ComPort")->text(), QStringLiteral("1"));
    QCOMPARE(h.get<QLineEdit>("MeasuringTime")->text(), QString());
    QCOMPARE(h.get<QCheckBox>("SysInforming")->checkState(), Qt::Unchecked);
    QVERIFY(!QFileInfo::exists(h.app->settings().path())); // start-up never writes settings
    QVERIFY(h.prompter->asked().isEmpty());
    // Nothing but the missing adapter is reported.
    const QString status = h.form->statusBar()->currentMessage();
    QVERIFY2(status.isEmpty() || status.startsWith(QStringLiteral("Адаптер 1-Wire: ")), qPrintable(status));

    // A second start on the same day appends its own header line.
    Harness again(m_home->path());
    again.startUp();
    QCOMPARE(readAll(logFile(m_home->path(), "25-12-2008")).count(kHeader), 2);
}

void Form1Test::startUpReadsMainSection_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("measuringTime");
    QTest::addColumn<int>("informing"); // Qt::CheckState

    QTest::newRow("ticked") << QByteArray("[main]\r\nmeasuringtime=5\r\nSysInforming=1\r\n") << "5"
                            << int(Qt::Checked);
    QTest::newRow("greyed") << QByteArray("[Main]\r\nMeasuringTime= 2,5 \r\nSysInforming=2\r\n") << "2,5"
                            << int(Qt::PartiallyChecked);
    QTest::newRow("out of range reads clear")
        << QByteArray("[Main]\r\nSysInforming=7\r\n") << "1" << int(Qt::Unchecked);
    QTest::newRow("junk time") << QByteArray("[Main]\r\nMeasuringTime=abc\r\nSysInforming=x\r\n") << "1"
                               << int(Qt::Unchecked);
    QTest::newRow("binary junk, no final line end")
        << QByteArray("\x01\xff garbage\r\n[Main]\nMeasuringTime=3") << "3" << int(Qt::Unchecked);
}

void Form1Test::startUpReadsMainSection()
{
    QFETCH(QByteArray, ini);
    writeFile(QDir(m_home->path()).filePath(QStringLiteral("alembix.ini")), ini);
    Harness h(m_home->path());
    h.startUp();
    QTEST(h.get<QLineEdit>("MeasuringTime")->text(), "measuringTime");
    QTEST(int(h.get<QCheckBox>("SysInforming")->checkState()), "informing");
    QCOMPARE(h.get<QLineEdit>("ComPort")->text(), QStringLiteral("1"));
}

void Form1Test::exitQuestion_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No does nothing") << false;
    QTest::newRow("Yes ends at once") << true;
}

void Form1Test::exitQuestion()
{
    QFETCH(bool, yes);
    Harness h(m_home->path());
    h.startUp();
    h.app->runCycle().start(); // the questions of «start» are cancelled
    QVERIFY(h.app->runCycle().running());
    const QByteArray logBefore = readAll(logFile(m_home->path(), "25-12-2008"));
    const qsizetype askedBefore = h.prompter->asked().size();
    QSignalSpy ending(h.form, &Form1::ending);

    h.prompter->queueYesNo(yes);
    h.get<QAction>("mnuExit")->trigger();

    QCOMPARE(h.prompter->asked().size(), askedBefore + 1);
    const auto &asked = h.prompter->asked().back();
    QCOMPARE(asked.kind, ScriptedPrompter::Asked::YesNo);
    QCOMPARE(asked.title, QStringLiteral("Программа о НЁМ"));
    QCOMPARE(asked.text, QStringLiteral("Выйти из программы?"));
    QCOMPARE(h.app->runCycle().running(), !yes);
    QCOMPARE(h.quits, yes ? 1 : 0);
    QCOMPARE(ending.count(), yes ? 1 : 0);
    QCOMPARE(h.form->isEnding(), yes);
    QCOMPARE(readAll(logFile(m_home->path(), "25-12-2008")), logBefore);
}

void Form1Test::closingEndsWithoutQuestion()
{
    Harness h(m_home->path());
    h.startUp();
    h.app->runCycle().start(); // the questions of «start» are cancelled
    QVERIFY(h.app->runCycle().running());
    const qsizetype askedBefore = h.prompter->asked().size();
    h.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.form));
    QSignalSpy ending(h.form, &Form1::ending);
    QVERIFY(h.form->close());
    QCOMPARE(ending.count(), 1);
    QCOMPARE(h.quits, 1);
    QVERIFY(!h.app->runCycle().running());
    QCOMPARE(h.prompter->asked().size(), askedBefore);
}

void Form1Test::runPastMidnightStaysInStartUpDayFile()
{
    Harness h(m_home->path(), QDateTime(QDate(2008, 12, 25), QTime(23, 59, 50)));
    h.startUp();

    // "Открыть logfile" before midnight opens the start-up day's file.
    h.get<QAction>("mnuOpenLog")->trigger();
    QCOMPARE(h.opened, QList<QUrl>{QUrl::fromLocalFile(logFile(m_home->path(), "25-12-2008"))});

    for (int i = 0; i < 15; ++i) { // 23:59:51 .. 00:00:05 of the next day
        h.clock->advance(1000);
        QVERIFY(h.app->runLog().Save2Log(QStringLiteral("100 78,4 %1 ").arg(i)));
    }
    const QByteArray log = readAll(logFile(m_home->path(), "25-12-2008"));
    QCOMPARE(log.count("\r\n"), 16);
    QVERIFY(log.contains("25.12.2008 23:59:59 100 78,4 8 \r\n"));
    QVERIFY(log.endsWith("26.12.2008 0:00:05 100 78,4 14 \r\n"));
    QVERIFY(!QFileInfo::exists(logFile(m_home->path(), "26-12-2008")));

    // After midnight it asks for today's file, which does not exist: the
    // status bar says so and nothing is opened.
    h.opened.clear();
    h.get<QAction>("mnuOpenLog")->trigger();
    QVERIFY(h.opened.isEmpty());
    QVERIFY(h.form->statusBar()->currentMessage().contains(QStringLiteral("26-12-2008.txt")));
}

void Form1Test::unwritableHomeStillStarts()
{
    // logs/ is a file and the settings file a folder: every write fails,
    // whoever runs the test.
    writeFile(QDir(m_home->path()).filePath(QStringLiteral("logs")), "not a folder");
    QVERIFY(QDir(m_home->path()).mkdir(QStringLiteral("alembix.ini")));

    Harness h(m_home->path());
    h.startUp();
    QVERIFY(h.get<QAction>("mnuRt")->isChecked()); // start-up went on past the failed header line
    QVERIFY(h.prompter->asked().isEmpty());        // never a dialog
    QVERIFY2(h.form->statusBar()->currentMessage().contains(QStringLiteral("журнала")),
             qPrintable(h.form->statusBar()->currentMessage()));

    QVERIFY(!h.app->runLog().Save2Log(QStringLiteral("0 0 0 START")));
    QVERIFY(!h.form->saveDeviceLine(QStringLiteral("5E000A23C7F28"), true, QStringLiteral("куб")));
    QVERIFY2(h.form->statusBar()->currentMessage().contains(QStringLiteral("настроек")),
             qPrintable(h.form->statusBar()->currentMessage()));
    QVERIFY(h.prompter->asked().isEmpty());
}

void Form1Test::openShowsTheDialogAsModal()
{
    Harness h(m_home->path());
    QCOMPARE(ModalScope::depth(), 0);
    h.get<QAction>("mnuOpen")->trigger();
    QCOMPARE(h.modalDepthInDialog, 1);
    QCOMPARE(ModalScope::depth(), 0);
}

void Form1Test::servicePanelComesToTheTop()
{
    Harness h(m_home->path());
    QWidget *panel = h.get("ServicePanel");
    QWidget *graph = h.get("Picture2");
    const QObjectList &stack = panel->parentWidget()->children();
    QVERIFY(stack.indexOf(panel) < stack.indexOf(graph)); // beneath the graph at load

    h.get<QAction>("mnuService")->trigger();
    QVERIFY(stack.indexOf(panel) > stack.indexOf(graph));
    h.get<QAction>("mnuService")->trigger();
    QVERIFY(stack.indexOf(panel) < stack.indexOf(graph));
}

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
