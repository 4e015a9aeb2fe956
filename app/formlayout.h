// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <span>

// The main window's design as data: every control with its design name,
// kind, container, caption and place in twips, in creation order (later
// controls lie on top). Form1 builds from it; its test checks against it.
namespace FormLayout
{
enum class Kind {
    Label,   // QLabel, word-wrapped
    Text,    // QLineEdit
    Button,  // QPushButton
    Check,   // QCheckBox
    Option,  // QRadioButton
    Frame,   // QGroupBox
    Picture, // QFrame, sunken, for drawing
    Panel,   // QWidget holding other controls
    Grid,    // QTableWidget
    List,    // QListWidget
};

enum Flag : unsigned {
    Ticked = 1,  // a check box ticked or an option selected at load
    Hidden = 2,  // invisible at load
    Centred = 4, // a caption centred in its place
};

// The window's client area; containers are named by their design names.
inline constexpr char Client[] = "Form1Client";

struct Control
{
    const char *name;
    Kind kind;
    const char *container;
    const char *text;             // UTF-8: caption, title or initial text
    int left, top, width, height; // twips, from the container's corner
    unsigned flags = 0;
    double pointSize = 0; // 0: the window's font
    bool bold = false;
};

std::span<const Control> controls();

// The Qt class a kind is built as, e.g. "QLineEdit".
const char *className(Kind kind);

// The design size of the client area, in twips.
inline constexpr int ClientWidth = 15240;
inline constexpr int ClientHeight = 10155;
} // namespace FormLayout
