// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/formlayout.h"

namespace FormLayout
{
namespace
{
using K = Kind;

// One area at a time, as the window stacks them. The service panel lies in
// the graph's rectangle, beneath it, so its places are relative to the
// graph's corner (120, 4560); the "спирт 20 см" indicator sits on the
// picture panel Picture5 at the right edge.
const Control kControls[] = {
    {"Label2", K::Label, Client, "Время начала", 120, 600, 1695, 255, Centred},
    {"Label4", K::Label, Client, "Текущее время", 2040, 600, 1335, 255, Centred},
    {"Label3", K::Label, Client, "Время окончания", 3480, 600, 1815, 255, Centred},
    {"Frame1", K::Frame, Client, "Управление теном", 0, 840, 2175, 1095},
    {"Frame2", K::Frame, Client, "вручную", 360, 1560, 3135, 2655},
    {"Label1", K::Label, "Frame2", "температура отключения тенов", 1845, 960, 1125, 615, Centred},
    {"Text12", K::Text, "Frame2", "99", 2280, 1560, 615, 495, 0, 13.5, true},
    {"Option1", K::Option, Client, "давлением", 120, 1080, 1695, 255},
    {"Option2", K::Option, Client, "температурой", 120, 1320, 1695, 255},
    {"Option3", K::Option, Client, "", 120, 1560, 1575, 255, Ticked},
    {"Command207", K::Button, Client, "+", 480, 1800, 615, 495, 0, 13.5, true},
    {"Command208", K::Button, Client, "-", 480, 2760, 615, 495, 0, 13.5, true},
    {"Text15", K::Text, Client, "", 480, 2280, 615, 495, 0, 13.5, true},
    {"Text2", K::Text, Client, "", 1200, 2265, 975, 510, 0, 13.5, true},
    {"Check1", K::Check, Client, "2 тена (ректификация)", 480, 3360, 2175, 255},
    {"Check2", K::Check, Client, "2 тена (разгон)", 480, 3720, 1575, 255},
    {"Text31", K::Text, Client, "80", 2640, 3600, 615, 480, 0, 13.5, true},
    {"Label11", K::Label, Client, "простой", 840, 4200, 3855, 255},
    {"Frame11", K::Frame, Client, "Управление отбором", 3600, 960, 2415, 3255},
    {"Command21", K::Button, "Frame11", "+", 120, 240, 615, 495, 0, 13.5, true},
    {"Text46", K::Text, "Frame11", "", 120, 720, 615, 495, 0, 13.5, true},
    {"Command22", K::Button, "Frame11", "-", 120, 1200, 615, 495, 0, 13.5, true},
    {"Text47", K::Text, "Frame11", "", 840, 705, 855, 510, 0, 13.5, true},
    {"Option7", K::Option, "Frame11", "выключено", 120, 1680, 2000, 240, Ticked},
    {"Option8", K::Option, "Frame11", "головы", 120, 1920, 2000, 240},
    {"Option11", K::Option, "Frame11", "тело", 120, 2160, 2000, 240},
    {"Option12", K::Option, "Frame11", "тело-авто", 120, 2400, 2000, 240},
    {"Check3", K::Check, Client, "звуки", 7800, 3720, 1095, 240, Ticked},
    {"Frame19", K::Frame, Client, "Процент в кеге", 7680, 840, 2775, 1095},
    {"Label13", K::Label, "Frame19", "измерено", 120, 300, 1575, 255},
    {"Label14", K::Label, "Frame19", "по температуре", 120, 720, 1575, 255},
    {"Label15", K::Label, "Frame19", "%", 2280, 240, 255, 375, 0, 12},
    {"Label16", K::Label, "Frame19", "%", 2280, 600, 255, 375, 0, 12},
    {"Label10", K::Label, "Frame19", "", 120, 480, 1575, 255},
    {"Text33", K::Text, Client, "40", 9480, 1080, 495, 375},
    {"Text32", K::Text, Client, "", 9480, 1440, 495, 375},
    {"Frame20", K::Frame, Client, "Объём в кеге [ л.]", 7200, 2040, 3255, 1455},
    {"Label22", K::Label, "Frame20", "", 120, 360, 2295, 375, 0, 8.25, true},
    {"Label17", K::Label, "Frame20", "брага", 480, 720, 615, 255},
    {"Label18", K::Label, "Frame20", "вода", 1200, 720, 615, 255},
    {"Label19", K::Label, "Frame20", "спирт", 1920, 720, 615, 255},
    {"Label20", K::Label, "Frame20", "остаток", 2520, 720, 735, 255},
    {"Label21", K::Label, "Frame20", "выход", 2520, 120, 735, 255},
    {"Text11", K::Text, "Frame20", "20", 360, 960, 615, 375},
    {"Text34", K::Text, "Frame20", "", 1080, 960, 615, 375},
    {"Text23", K::Text, "Frame20", "", 1800, 960, 615, 375},
    {"Text35", K::Text, "Frame20", "", 2520, 960, 615, 375},
    {"Text36", K::Text, "Frame20", "", 2520, 360, 615, 375},
    {"Text22", K::Text, Client, "", 9480, 9720, 1335, 375},
    {"ServicePanel", K::Panel, Client, "", 120, 4560, 9255, 4335},
    {"Text3", K::Text, "ServicePanel", "", 0, 120, 465, 315},
    {"Command11", K::Button, "ServicePanel", "Command11", 480, 120, 465, 315},
    {"Label30", K::Label, "ServicePanel", "session_handle", 960, 150, 2055, 255},
    {"Text4", K::Text, "ServicePanel", "", 0, 480, 465, 315},
    {"Command12", K::Button, "ServicePanel", "Command12", 480, 480, 465, 315},
    {"Label31", K::Label, "ServicePanel", "TMValidSession", 960, 510, 2055, 255},
    {"Text5", K::Text, "ServicePanel", "", 0, 840, 465, 315},
    {"Command13", K::Button, "ServicePanel", "Command13", 480, 840, 465, 315},
    {"Label32", K::Label, "ServicePanel", "TMEndSession ", 960, 870, 2055, 255},
    {"Text6", K::Text, "ServicePanel", "", 0, 1200, 465, 315},
    {"Command14", K::Button, "ServicePanel", "Command14", 480, 1200, 465, 315},
    {"Label33", K::Label, "ServicePanel", "TMOneWireLevel 000", 960, 1230, 2055, 255},
    {"Command15", K::Button, "ServicePanel", "Command15", 480, 1560, 465, 315},
    {"Label34", K::Label, "ServicePanel", "опрос", 960, 1590, 2055, 255},
    {"Text7", K::Text, "ServicePanel", "", 0, 1920, 465, 315},
    {"Label35", K::Label, "ServicePanel", "MeasureProcess", 960, 1950, 2055, 255},
    {"Text8", K::Text, "ServicePanel", "", 0, 2280, 465, 315},
    {"Command16", K::Button, "ServicePanel", "Command16", 480, 2280, 465, 315},
    {"Label36", K::Label, "ServicePanel", "TMOneWireLevel 010", 960, 2310, 2055, 255},
    {"Text9", K::Text, "ServicePanel", "", 0, 2640, 465, 315},
    {"Command17", K::Button, "ServicePanel", "Command17", 480, 2640, 465, 315},
    {"Label37", K::Label, "ServicePanel", "TMOneWireLevel 020", 960, 2670, 2055, 255},
    {"Text37", K::Text, "ServicePanel", "", 0, 3240, 465, 315},
    {"Label38", K::Label, "ServicePanel", "dmmy", 960, 3270, 2055, 255},
    {"Command19", K::Button, "ServicePanel", "Command19", 480, 3600, 465, 315},
    {"Label39", K::Label, "ServicePanel", "как unload", 960, 3630, 2055, 255},
    {"Text44", K::Text, "ServicePanel", "", 0, 3960, 465, 315},
    {"Label40", K::Label, "ServicePanel", "POW", 960, 3990, 2055, 255},
    {"Command18", K::Button, "ServicePanel", "Command18", 3120, 120, 1095, 315},
    {"Command20", K::Button, "ServicePanel", "Command20", 3120, 3240, 1095, 315},
    {"Picture2", K::Picture, Client, "", 120, 4560, 9255, 4335},
    {"Picture3", K::Picture, Client, "", 9360, 4560, 855, 4335},
    {"Picture4", K::Picture, Client, "", 120, 8880, 9255, 375},
    {"Command201", K::Button, Client, "", 10215, 4560, 375, 375},
    {"Command202", K::Button, Client, "", 10215, 4935, 375, 375},
    {"Command203", K::Button, Client, "", 10215, 8145, 375, 375},
    {"Command204", K::Button, Client, "", 10215, 8520, 375, 375},
    {"Command205", K::Button, Client, "", 120, 9300, 375, 375},
    {"Command206", K::Button, Client, "", 540, 9300, 375, 375},
    {"Label5", K::Label, Client, "", 1020, 9360, 1335, 255},
    {"Check5", K::Check, Client, "показывать график", 2400, 9360, 2055, 255, Ticked},
    {"Text220", K::Text, Client, "", 4560, 9300, 1095, 375},
    {"Text221", K::Text, Client, "", 9360, 8895, 855, 375},
    {"Text218", K::Text, Client, "", 5760, 9300, 1095, 375, Hidden},
    {"Text209", K::Text, Client, "", 10920, 6720, 615, 375},
    {"Picture5", K::Picture, Client, "", 12600, 0, 2535, 9855},
    {"Frame23", K::Frame, "Picture5", "спирт 20 см", 720, 6360, 1695, 855},
    {"Text39", K::Text, "Picture5", "", 840, 6600, 1575, 615, 0, 24, true},
    {"Frame14", K::Frame, Client, "терм.2_20см", 11520, 6360, 1695, 855, 0, 9.75, true},
    {"Text232", K::Text, Client, "", 11640, 6600, 1575, 615, 0, 24},
    {"Frame7", K::Frame, Client, "терм.1_кег", 11520, 7920, 1695, 855, 0, 9.75, true},
    {"Text231", K::Text, Client, "", 11640, 8160, 1575, 615, 0, 24},
    {"Frame4", K::Frame, Client, "нагреватель", 11520, 9120, 1695, 855, 0, 9.75, true},
    {"Text222", K::Text, Client, "", 11640, 9360, 1575, 615, 0, 24},
    {"Frame18", K::Frame, Client, " спирт", 13320, 7920, 1695, 855, 0, 9.75, true},
    {"Text16", K::Text, Client, "", 13440, 8160, 1575, 600, 0, 24},
    {"MSFlexGrid1", K::Grid, Client, "", 120, 840, 6975, 2775, Hidden},
    {"Command1", K::Button, Client, "Resresh devices list", 120, 3720, 2295, 375, Hidden},
    {"Command3", K::Button, Client, "Измерение темпиратуры", 2520, 3720, 2295, 375, Hidden},
    {"ComPort", K::Text, Client, "1", 0, 0, 495, 285, Hidden},
    {"MeasuringTime", K::Text, Client, "", 0, 0, 495, 285, Hidden},
    {"SysInforming", K::Check, Client, "SysInforming", 0, 0, 1215, 255, Hidden},
    {"SysProfile", K::List, Client, "", 0, 0, 2415, 615, Hidden},
};
} // namespace

std::span<const Control> controls()
{
    return kControls;
}

const char *className(Kind kind)
{
    switch (kind) {
    case Kind::Label:
        return "QLabel";
    case Kind::Text:
        return "QLineEdit";
    case Kind::Button:
        return "QPushButton";
    case Kind::Check:
        return "QCheckBox";
    case Kind::Option:
        return "QRadioButton";
    case Kind::Frame:
        return "QGroupBox";
    case Kind::Picture:
        return "QFrame";
    case Kind::Panel:
        return "QWidget";
    case Kind::Grid:
        return "QTableWidget";
    case Kind::List:
        return "QListWidget";
    }
    return "";
}
} // namespace FormLayout
