#pragma once

#include <QString>
#include <QStringList>

// The design names of the main window's controls that code finds by name:
// one list, here. Each control carries its design name as objectName, and
// the views bind to the window through these names only.
//
// The lists are X-macros so that each name is written once: the enums of
// the views' interfaces and the name constants are made from them.

// clang-format off

// Boxes and captions that the run cycle and process control read or write.
#define ALEMBIX_DESIGN_BOXES(X) \
    X(Text2) X(Text11) X(Text12) X(Text15) X(Text16) X(Text22) X(Text23) X(Text31) X(Text32) X(Text33) \
    X(Text34) X(Text35) X(Text36) X(Text46) X(Text47) X(Text209) X(Text218) X(Text220) X(Text222) \
    X(Label2) X(Label3) X(Label4) X(Label10) X(Label11) X(Label22)
// Check boxes process control ticks and colours.
#define ALEMBIX_DESIGN_CHECKS(X) X(Check1) X(Check2) X(Check3)
// Options process control selects.
#define ALEMBIX_DESIGN_OPTIONS(X) X(Option1) X(Option2) X(Option3) X(Option7) X(Option8) X(Option11) X(Option12)
// Mode menu items process control checks.
#define ALEMBIX_DESIGN_MENUS(X) X(mnuSS) X(mnuRt)
// The large indicators a double click enlarges.
#define ALEMBIX_DESIGN_INDICATORS(X) X(Text231) X(Text232)

// Every other control some part of the program finds by name: the window
// and its menus; the run cycle; process control's buttons; the charts (the
// graph, the thermometer table view, the formula editors); the 1-Wire
// wiring (the device grid, the service panel, the hidden fields).
#define ALEMBIX_DESIGN_OTHERS(X) \
    X(Form1Client) X(StatusBar) X(Toolbar1) X(mnuFile) X(mnuOpen) X(mnuOpenLog) X(mnuExit) X(mnuService) \
    X(mnuCalkSp) X(mnuCalkSah) \
    X(Check5) \
    X(Command21) X(Command22) X(Command207) X(Command208) \
    X(Picture2) X(Picture3) X(Picture4) X(Label5) X(Text221) X(Command201) X(Command202) X(Command203) \
    X(Command204) X(Command205) X(Command206) X(mnuTablTerm) X(mnuFTen) X(mnuFTenTemp) X(Frame1) X(Frame2) \
    X(Frame11) X(Frame19) X(Frame20) \
    X(MSFlexGrid1) X(Command1) X(Command3) X(ServicePanel) X(Command11) X(Command12) X(Command13) \
    X(Command14) X(Command15) X(Command16) X(Command17) X(Command18) X(Command19) X(Command20) X(Text3) \
    X(Text4) X(Text5) X(Text6) X(Text7) X(Text8) X(Text9) X(Text37) X(Text44) X(ComPort) X(MeasuringTime) \
    X(SysInforming) X(SysProfile)

// clang-format on

namespace Design
{
#define ALEMBIX_DESIGN_ENUMERATOR(name) name,
enum class Box { ALEMBIX_DESIGN_BOXES(ALEMBIX_DESIGN_ENUMERATOR) };
enum class Check { ALEMBIX_DESIGN_CHECKS(ALEMBIX_DESIGN_ENUMERATOR) };
enum class Option { ALEMBIX_DESIGN_OPTIONS(ALEMBIX_DESIGN_ENUMERATOR) };
enum class Menu { ALEMBIX_DESIGN_MENUS(ALEMBIX_DESIGN_ENUMERATOR) };
enum class Indicator { ALEMBIX_DESIGN_INDICATORS(ALEMBIX_DESIGN_ENUMERATOR) };
#undef ALEMBIX_DESIGN_ENUMERATOR

// The names of the other controls, e.g. Design::Picture2.
#define ALEMBIX_DESIGN_CONSTANT(name) inline constexpr char name[] = #name;
ALEMBIX_DESIGN_OTHERS(ALEMBIX_DESIGN_CONSTANT)
#undef ALEMBIX_DESIGN_CONSTANT

QString name(Box box);
QString name(Check check);
QString name(Option option);
QString name(Menu item);
QString name(Indicator indicator);

// Every name of this header, for the check that the window has them all.
QStringList allNames();
} // namespace Design
