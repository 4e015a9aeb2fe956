// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/clock.h"
#include "core/inifile.h"
#include "core/regional.h"
#include "core/runhistory.h"
#include "onewire/sensornet.h"
#include "onewire/simbus.h"
#include "onewire/ui/gridbinder.h"
#include "onewire/ui/servicepanelbinder.h"
#include "tests/support/scriptedprompter.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// The fixture builds widgets under the names the binders look up and saves a device line naming
// the first simulated thermometer куб, held at 32.5 °C.
class Binders : public ::testing::Test
{
protected:
    Binders()
    {
        // The C locale makes the grid show 32.5 with a dot.
        Regional::setLocale(QLocale::c());
        // The table starts with four columns and no rows; GridBinder fills rows as the grid gains
        // them.
        table = new QTableWidget(0, 4, &root);
        table->setObjectName(QStringLiteral("MSFlexGrid1"));
        for (const char *name :
             {"Command3", "Command11", "Command14", "Command16", "Command18", "Command19"}) {
            auto *b = new QPushButton(&root);
            b->setObjectName(QString::fromLatin1(name));
        }
        for (const char *name : {"Text3", "Text4", "Text5", "Text6", "Text7", "Text8", "Text9", "Text37"}) {
            auto *e = new QLineEdit(&root);
            e->setObjectName(QString::fromLatin1(name));
        }
        const auto rom = SimBus::firstThermometerRom();
        RomCode code = romCodeOf(rom);
        romText = RomTextOf(code);
        // The device line is saved enabled; the double-click test expects it rewritten as "0,куб".
        EXPECT_TRUE(SaveDeviceLine(romText, true, QStringLiteral("куб"), net.iniPath()));
        bus.setFixedTemperature(0, 32.5);
    }
    QString text(const char *name) { return root.findChild<QLineEdit *>(QString::fromLatin1(name))->text(); }
    void click(const char *name) { root.findChild<QPushButton *>(QString::fromLatin1(name))->click(); }

    QTemporaryDir dir;
    ManualClock clock;
    SimBus bus{clock};
    // Members are built in declaration order, so the clock exists before the bus and the bus and
    // directory before the net that uses them.
    SensorNet net{bus, dir.filePath(QStringLiteral("alembix.ini"))};
    RunHistory runHistory;
    // The panel is built on net, so it is declared after it.
    ServicePanel panel{net};
    QWidget root;
    QTableWidget *table = nullptr;
    QString romText;
};

TEST_F(Binders, GridMirrorsDiscoveryAndMeasurement)
{
    GridBinder binder(net.grid(), table);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(table->columnCount(), 4);
    // The header text is compared exactly as written.
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), QStringLiteral("Темпереатура девайса"));
    EXPECT_GT(table->columnWidth(0), table->columnWidth(3)) << "the blanks widen the first column";

    net.ScanDevices();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("куб"));
    EXPECT_EQ(table->item(0, 1)->text(), RomDisplayText(romCodeOf(SimBus::firstThermometerRom())));
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("Вкл"));
    EXPECT_FALSE(table->item(0, 3)->flags() & Qt::ItemIsEditable);

    // Only the second pass, one second of clock time after the first, is expected to show the
    // fixed 32.5.
    net.MeasureAll();
    clock.advance(1000);
    net.MeasureAll();
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("32.5"));
}

TEST_F(Binders, DoubleClickArrivesInGridCoordinates)
{
    GridBinder binder(net.grid(), table);
    ScriptedPrompter prompter;
    QObject::connect(&binder, &GridBinder::doubleClicked,
                     [&](int row, int col) { net.gridDoubleClick(row, col, prompter); });
    net.ScanDevices();
    // Emitting the table's signal plays a double click on row 0, column 3, which the binder
    // forwards to gridDoubleClick.
    emit table->cellDoubleClicked(0, 3);
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("Выкл"));
    // The stored value is the enabled flag, now 0, then the name.
    EXPECT_EQ(ReadIni(QStringLiteral("Devices"), romText, net.iniPath()), QStringLiteral("0,куб"));
}

TEST_F(Binders, ServiceButtonsWriteTheStatusFields)
{
    ServicePanelBinder binder(panel, &root);
    using B = ServicePanel::Button;
    QList<B> pressed;
    QObject::connect(&binder, &ServicePanelBinder::pressed, [&](B b) { pressed << b; });
    net.ScanDevices();

    // Text7 is preset so the check below proves Command16 leaves it alone.
    root.findChild<QLineEdit *>(QStringLiteral("Text7"))->setText(QStringLiteral("untouched"));
    click("Command16");
    EXPECT_EQ(text("Text6"), QStringLiteral("1"));
    EXPECT_EQ(text("Text7"), QStringLiteral("untouched"));
    EXPECT_EQ(bus.level(), OneWireAdapter::LevelStrongPullUp);
    click("Command14");
    EXPECT_EQ(text("Text6"), QStringLiteral("0"));

    click("Command18");
    EXPECT_EQ(text("Text3"), QStringLiteral("0"));
    EXPECT_EQ(text("Text37"), QStringLiteral(" "));

    click("Command3");
    EXPECT_EQ(text("Text7"), QStringLiteral("False"));
    EXPECT_EQ(text("Text6"), QStringLiteral("True"));

    click("Command19");
    EXPECT_FALSE(net.hasDeviceTable());
    // The buttons are heard in click order: Command16, Command14, Command18, Command3, Command19.
    EXPECT_EQ(pressed, (QList<B>{B::StrongPullUp, B::LevelNormal, B::ForgetSession, B::MeasureOnce,
                                 B::ReleaseTables}));
}
} // namespace

int main(int argc, char **argv)
{
    // The QApplication must exist before the fixture builds any widget, so it is made before the
    // tests run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
