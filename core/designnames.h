// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

// The design names of the main window's controls that code finds by name:
// one list, here. Each control carries its design name as objectName, and
// the views bind to the window through these names only.
//
// The lists are X-macros so that each name is written once. The enums of
// the views' interfaces are made from them and say what a control means
// (Box::PulseWidth); Design::name() gives the design name (Text47).
//
// Design names appear only here, in the layout table (app/formlayout), the
// window (app/form1), the binders that find controls by name and the window
// tests. Everywhere else the code says what a control means; a handler
// notes the design name it stands for. What each name is:
//
// Heater (frame Frame1 «Управление теном», Frame2 «вручную»):
//   Option1, Option2, Option3  control by pressure, by temperature, by hand
//   Text12, Text31             cut-off temperatures of heater 1 and heater 2
//   Text15, Text2, Text222     heater steps, their counter, the power shown (W)
//   Command207, Command208     heater step up, down
//   Check1, Check2             heater 1 on, boost heater 2 on
//   Label11                    the stage (idle, heating, heating + boost)
// Take-off (frame Frame11 «Управление отбором»):
//   Option7, Option8, Option11, Option12  off, heads, body, body with the automatic factor
//   Text46, Text47             take-off steps, pulse width (ms)
//   Command21, Command22       take-off step up, down
// Charge and estimate (frames Frame19 «Процент в кеге», Frame20 «Объём в кеге»):
//   Text11, Text33             keg volume (l), keg strength (% measured)
//   Text32, Text16             strength by temperature (%), spirit by temperature (%)
//   Text34, Text23, Text35, Text36  water, spirit, spirit left, spirit taken (l)
//   Text22                     product volume (l), asked at «stop»
//   Label10, Label22           regime, process
// Run times:
//   Label2, Label3, Label4     start, end, elapsed time of the run
//   Text209                    milliseconds since the tick (16-bit)
//   Text218, Text220           time of day at the start and the end of the time axis
// Indicators and sounds:
//   Text231, Text232           boiler temperature, second indicator (a double click enlarges)
//   Check3                     sounds on
// Menus:
//   mnuSS, mnuRt               distillation, rectification mode
//   mnuFile, mnuOpen, mnuOpenLog, mnuExit  file menu: open, open the log, exit
//   mnuService, mnuTablTerm    the service panel, the thermometer table view
//   mnuSettings                the settings menu (the status page's link)
//   mnuFTen, mnuFTenTemp       heater formula by pressure, by temperature
//   mnuCalkSp, mnuCalkSah      spirit and sugar calculators
// Graph:
//   Picture2, Picture3, Picture4  plot, scale, time axis
//   Command201 … Command206     scale top up, down; bottom up, down; time span wider, narrower
//   Check5, Label5, Text221    show the graph, the span, the time of the newest position
// 1-Wire:
//   MSFlexGrid1, Command1, Command3  device grid, rescan, one measurement
//   ServicePanel, Command11 … Command20  service panel and its buttons: open session,
//                              valid session, end session, level normal, status, strong
//                              pull-up, break, forget session, release tables, status
//   Text3 … Text9, Text37      session handle, valid, end, ready/port/level, busy, setup,
//                              close, result; Text44 the level discovery asked for
//   ComPort, MeasuringTime, SysInforming, SysProfile  hidden fields of the settings
// The window: Form1Client (client area), StatusBar, Toolbar1.

// clang-format off

// Boxes and captions that the run cycle and process control read or write.
#define ALEMBIX_DESIGN_BOXES(X) \
    X(HeaterCounter, Text2) X(KegVolume, Text11) X(Heater1Limit, Text12) X(HeaterSteps, Text15) X(SpiritByTemperature, Text16) \
    X(ProductVolume, Text22) X(Spirit, Text23) X(Heater2Limit, Text31) X(StrengthByTemperature, Text32) X(KegStrength, Text33) \
    X(Water, Text34) X(SpiritLeft, Text35) X(SpiritTaken, Text36) X(TakeoffSteps, Text46) X(PulseWidth, Text47) \
    X(TickMilliseconds, Text209) X(AxisStart, Text218) X(AxisEnd, Text220) X(HeaterPower, Text222) X(RunStart, Label2) \
    X(RunEnd, Label3) X(RunElapsed, Label4) X(Regime, Label10) X(HeaterStage, Label11) X(Process, Label22)
// Check boxes process control ticks and colours.
#define ALEMBIX_DESIGN_CHECKS(X) \
    X(Heater1, Check1) X(Heater2, Check2) X(Sounds, Check3)
// Options process control selects.
#define ALEMBIX_DESIGN_OPTIONS(X) \
    X(HeaterByPressure, Option1) X(HeaterByTemperature, Option2) X(HeaterByHand, Option3) X(TakeoffOff, Option7) X(TakeoffHeads, Option8) X(TakeoffBody, Option11) X(TakeoffBodyAuto, Option12)
// Mode menu items process control checks.
#define ALEMBIX_DESIGN_MENUS(X) \
    X(Distillation, mnuSS) X(Rectification, mnuRt)
// The large indicators a double click enlarges.
#define ALEMBIX_DESIGN_INDICATORS(X) \
    X(BoilerTemperature, Text231) X(SecondTemperature, Text232)

// Every other control some part of the program finds by name: the window
// and its menus; the run cycle; process control's buttons; the charts (the
// graph, the thermometer table view, the formula editors); the 1-Wire
// wiring (the device grid, the service panel, the hidden fields).
#define ALEMBIX_DESIGN_OTHERS(X) \
    X(Form1Client) X(StatusBar) X(Toolbar1) X(mnuFile) X(mnuOpen) X(mnuOpenLog) X(mnuExit) X(mnuService) \
    X(mnuSettings) X(mnuCalkSp) X(mnuCalkSah) \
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
// The enumerators say what a control means; Design::name() gives its design name.
#define ALEMBIX_DESIGN_ENUMERATOR(meaning, name) meaning,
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
