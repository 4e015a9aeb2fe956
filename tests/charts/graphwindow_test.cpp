// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "charts/graphexport.h"
#include "charts/temperaturegraph.h"

#include "core/regional.h"
#include "core/textfile.h"
#include "tests/support/scriptedprompter.h"

#include "testmain.h"

#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// A window with the graph's controls under their design names, at the
// layout's sizes.
struct GraphWindow
{
    QWidget window;
    RunHistory history;
    TemperatureGraph graph{history};
    ScriptedPrompter prompter;

    GraphWindow()
    {
        auto frame = [this](const char *name, QRect r) {
            auto *f = new QFrame(&window);
            f->setObjectName(QString::fromLatin1(name));
            f->setGeometry(r);
        };
        frame("Picture2", {8, 304, 617, 289});
        frame("Picture3", {624, 304, 57, 289});
        frame("Picture4", {8, 592, 617, 25});
        for (int i = 201; i <= 206; ++i)
            (new QPushButton(&window))->setObjectName(QStringLiteral("Command%1").arg(i));
        auto *check = new QCheckBox(QStringLiteral("показывать график"), &window);
        check->setObjectName(QStringLiteral("Check5"));
        check->setChecked(true);
        (new QLabel(&window))->setObjectName(QStringLiteral("Label5"));
        (new QLineEdit(&window))->setObjectName(QStringLiteral("Text221"));
        window.resize(700, 650);
        graph.setPrompter(&prompter);
        graph.bind(&window);
    }

    template <class T> T *control(const char *name)
    {
        return window.findChild<T *>(QString::fromLatin1(name));
    }

    void click(int n)
    {
        control<QPushButton>(QStringLiteral("Command%1").arg(n).toLatin1().constData())->click();
    }

    // Ticks as the run cycle makes them, stamped 1.5 s apart.
    void ticks(int count)
    {
        const qint64 start = history.startStamp();
        for (int i = 0; i < count; ++i) {
            history.advance();
            const auto n = history.tickCount();
            history.setValue(RunHistory::Temp, n, 20.5 + double(n));
            history.setValue(RunHistory::Heater, n + 1, double(10 * n));
            history.setValue(RunHistory::Takeoff, n, double(n % 3));
            history.setStamp(n, start + 1500 * n);
        }
    }
};

class GraphWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { m_oldLocale = Regional::locale(); }
    void TearDown() override { Regional::setLocale(m_oldLocale); }
    QLocale m_oldLocale;
};

TEST_F(GraphWindowTest, BindsToTheNamedControls)
{
    Regional::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    GraphWindow w;
    for (auto kind : {GraphView::Kind::Plot, GraphView::Kind::Scale, GraphView::Kind::Time})
        ASSERT_TRUE(w.graph.view(kind));
    EXPECT_EQ(w.graph.view(GraphView::Kind::Plot)->parentWidget(), w.control<QFrame>("Picture2"));
    // The settings have their «start» values before any run.
    EXPECT_EQ(w.control<QLabel>("Label5")->text(), QStringLiteral("16 сек"));
    EXPECT_EQ(w.control<QLineEdit>("Text221")->text(), QStringLiteral("0:00:00"));
    w.window.show();
    EXPECT_EQ(w.graph.plotSize(), QSize(617, 289));
}

struct PressCase
{
    const char *name;
    int top, bottom, span;
    int button;
    int wantTop, wantBottom, wantSpan;
};

class GraphButtonPresses : public GraphWindowTest, public ::testing::WithParamInterface<PressCase>
{
};

TEST_P(GraphButtonPresses, ChangeTheSettingsAndRedraw)
{
    const PressCase &c = GetParam();
    GraphWindow w;
    w.graph.model().setTop(c.top);
    w.graph.model().setBottom(c.bottom);
    w.graph.model().setSpan(c.span);
    const auto before = w.graph.frame();
    w.click(c.button);
    EXPECT_NE(w.graph.frame(), before);
    EXPECT_EQ(w.graph.frame()->top, c.wantTop);
    EXPECT_EQ(w.graph.frame()->bottom, c.wantBottom);
    EXPECT_EQ(w.graph.frame()->xRight - w.graph.frame()->xLeft, c.wantSpan);
    EXPECT_EQ(w.control<QLabel>("Label5")->text(), QStringLiteral("%1 сек").arg(c.wantSpan));
}

INSTANTIATE_TEST_SUITE_P(Rows, GraphButtonPresses,
                         ::testing::Values(PressCase{"Command202At16Over8", 16, 8, 16, 202, 16, 8, 16},
                                           PressCase{"Command203At104Over96", 104, 96, 16, 203, 104, 96, 16},
                                           PressCase{"Command205At8192", 104, 0, 8192, 205, 104, 0, 8192},
                                           PressCase{"Command201", 104, 0, 16, 201, 112, 0, 16},
                                           PressCase{"Command204", 104, 8, 16, 204, 104, 0, 16},
                                           PressCase{"Command206", 104, 0, 16, 206, 104, 0, 8}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(GraphWindowTest, ClearedCheck5HoldsThePictureUntilAButtonIsPressed)
{
    GraphWindow w;
    w.ticks(3);
    w.graph.tickDrawn();
    EXPECT_EQ(w.graph.frame()->last, 3);
    w.control<QCheckBox>("Check5")->setChecked(false);
    w.ticks(2);
    w.graph.tickDrawn();
    EXPECT_EQ(w.graph.frame()->last, 3);
    w.click(201);
    EXPECT_EQ(w.graph.frame()->last, 5);
    EXPECT_EQ(w.graph.frame()->values[2][5], 25.5);
}

struct CsvCase
{
    const char *name;
    QLocale::Language language;
    QLocale::Territory territory;
    QChar separator;
    const char *temperature; // of tick 1
};

class CsvExport : public GraphWindowTest, public ::testing::WithParamInterface<CsvCase>
{
};

TEST_P(CsvExport, RoundTrip)
{
    const CsvCase &c = GetParam();
    const QLocale locale(c.language, c.territory);
    Regional::setLocale(locale);
    QTemporaryDir dir;
    GraphWindow w;
    w.history.clear();
    w.history.setStartStamp(QDateTime(QDate(2008, 12, 25), QTime(14, 3, 20)).toMSecsSinceEpoch());
    w.ticks(4);
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    w.graph.chooseSaveFile = [&](QWidget *, const QString &, const QString &filter) {
        EXPECT_TRUE(filter.contains(QStringLiteral("*.csv")));
        return path;
    };
    ASSERT_TRUE(w.graph.exportCsvAs());

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    QStringList rows = text.split(QStringLiteral("\r\n"));
    rows.removeLast();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].split(c.separator),
              QStringList({"секунды_от_старта", "время", "терм.1_кег", "нагреватель", "отбор"}));
    for (int n = 1; n <= 4; ++n) {
        const QStringList fields = rows[n].split(c.separator);
        ASSERT_EQ(fields.size(), 5) << rows[n].toStdString();
        // Each row holds one tick: the heater steps stored one position on.
        EXPECT_EQ(locale.toDouble(fields[0]), 1.5 * n);
        EXPECT_EQ(fields[1], GraphModel::timeText(
                                 (QTime(14, 3, 20).msecsSinceStartOfDay() + 1500 * n) / 86400000.0, locale));
        EXPECT_EQ(locale.toDouble(fields[2]), 20.5 + n);
        EXPECT_EQ(fields[3].toInt(), 10 * n);
        EXPECT_EQ(fields[4].toInt(), n % 3);
    }
    EXPECT_EQ(rows[1].split(c.separator)[2], QString::fromLatin1(c.temperature));
}

INSTANTIATE_TEST_SUITE_P(Locales, CsvExport,
                         ::testing::Values(CsvCase{"Comma", QLocale::Russian, QLocale::Russia, u';', "21,5"},
                                           CsvCase{"Period", QLocale::English, QLocale::UnitedStates, u',',
                                                   "21.5"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The export writes data, never the graph's marks, and nothing made up:
// a heater switch's 0/50 in the temperature and 0 in the heater stay on the
// graph only; a tick without a reading or a stamp leaves its fields empty.
TEST_F(GraphWindowTest, CsvWritesTheMeasuredDataNotTheMarks)
{
    Regional::setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    GraphWindow w;
    w.history.clear();
    w.history.setStartStamp(QDateTime(QDate(2008, 12, 25), QTime(14, 3, 20)).toMSecsSinceEpoch());
    w.ticks(3);
    RunHistory &h = w.history;
    h.setMark(RunHistory::Temp, 2, 50);  // heater 1 switched on after tick 2
    h.setMark(RunHistory::Heater, 3, 0); // and switched off at the next step
    h.setMark(RunHistory::Temp, 3, 0);
    h.advance(); // tick 4: the pass failed, no stamp
    h.setValue(RunHistory::Takeoff, 4, 1);
    EXPECT_EQ(h.value(RunHistory::Temp, 2), 50) << "the graph keeps its marks";
    EXPECT_EQ(h.value(RunHistory::Heater, 3), 0);

    const QString text = QString::fromUtf8(GraphExport::csv(w.history, Regional::locale()).mid(3));
    QStringList rows = text.split(QStringLiteral("\r\n"));
    rows.removeLast();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[1], QStringLiteral("1.5,") + rows[1].section(u',', 1, 1) + QStringLiteral(",21.5,10,1"));
    EXPECT_EQ(rows[2].section(u',', 2), QStringLiteral("22.5,20,2"));
    EXPECT_EQ(rows[3].section(u',', 2), QStringLiteral("23.5,30,0"));
    EXPECT_EQ(rows[4], QStringLiteral(",,,,1"));
    // The seconds never run backwards.
    for (int n = 2; n <= 3; ++n)
        EXPECT_GT(rows[n].section(u',', 0, 0).toDouble(), rows[n - 1].section(u',', 0, 0).toDouble());
}

TEST_F(GraphWindowTest, PngHasThePlotWithItsPanels)
{
    QTemporaryDir dir;
    GraphWindow w;
    w.ticks(30);
    w.graph.GraficShow();
    // Typed without an extension, the name gets ".png".
    const QString path = dir.filePath(QStringLiteral("graph.png"));
    w.graph.chooseSaveFile = [&](QWidget *, const QString &, const QString &) {
        return dir.filePath("graph");
    };
    ASSERT_TRUE(w.graph.saveGraphAs());
    QImage image;
    ASSERT_TRUE(image.load(path));
    const QSize plot = w.graph.plotSize();
    EXPECT_EQ(image.size(),
              QSize(plot.width() + w.graph.scaleSize().width(), plot.height() + w.graph.timeSize().height()));
    // Something of the boiler line is in it.
    bool boiler = false;
    for (int y = 0; y < image.height() && !boiler; ++y)
        for (int x = 0; x < plot.width() && !boiler; ++x)
            boiler = image.pixel(x, y) == qRgb(221, 19, 123);
    EXPECT_TRUE(boiler);
}

TEST_F(GraphWindowTest, FailedWritesAreReportedAndCancelWritesNothing)
{
    QTemporaryDir dir;
    GraphWindow w;
    const QString bad = dir.filePath(QStringLiteral("no/such/folder/x"));
    w.graph.chooseSaveFile = [&](QWidget *, const QString &, const QString &) { return bad; };
    EXPECT_FALSE(w.graph.saveGraphAs());
    EXPECT_FALSE(w.graph.exportCsvAs());
    ASSERT_EQ(w.prompter.asked().size(), 2);
    EXPECT_EQ(w.prompter.asked()[0].kind, ScriptedPrompter::Asked::Message);
    EXPECT_TRUE(w.prompter.asked()[0].text.contains(bad));
    EXPECT_TRUE(w.prompter.asked()[1].text.contains(bad));

    w.prompter.clearAsked();
    w.graph.chooseSaveFile = [](QWidget *, const QString &, const QString &) { return QString(); };
    EXPECT_FALSE(w.graph.saveGraphAs());
    EXPECT_TRUE(w.prompter.asked().isEmpty());
}
} // namespace
