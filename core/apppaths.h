// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Where the program's files live.
//  - The home folder holds the settings file (named after the program) and
//    logs/. By default it is the executable's folder; --home moves it.
//  - An installed program (its executable in a bin/ folder with
//    ../share/alembix beside it) keeps its home in $XDG_CONFIG_HOME/alembix
//    and its logs in $XDG_DATA_HOME/alembix/logs, unless --home is given.
//  - txt/ and sound/ are looked up in the current folder first, then in the
//    home folder, then in the installed data folder.
//  - The formula files, which the program rewrites, are read from the home
//    folder's txt/ when a copy is there.
namespace AppPaths
{
// An empty dir returns to the default home.
void setHome(const QString &dir);
QString home();

// The folder of the running executable; tests may pretend another one.
void setExecutableDir(const QString &dir);
QString executableDir();

// <exeDir>/../share/alembix when exeDir is a bin/ folder with that folder
// beside it; empty otherwise. Found at run time, so an installed tree may move.
QString installedDataDirFor(const QString &exeDir);
// True when the running executable is installed in that sense.
bool installed();

// $XDG_CONFIG_HOME and $XDG_DATA_HOME, with their defaults under the user's
// home when unset or not absolute.
QString xdgConfigHome();
QString xdgDataHome();

// Base name of the settings file: "alembix".
void setProgramName(const QString &name);
QString programName();

// What the operator sees as the program's name, on the window and its boxes.
QString programCaption();

QString iniPath();
QString logsDir();

// Overrides the installed data folder (tests point it at the source tree).
// Without it, or after a null QString, the folder is found from the
// executable's place.
void setInstalledDataDir(const QString &dir);
QString installedDataDir();

// Resolves a relative data path such as "txt/proc_voda.txt". Returns the
// first existing candidate, or the current-folder form when none exists (so
// a message can name what was looked for).
QString findData(const QString &relative);

// For a formula file: where to read it (a copy in the home folder wins) and
// where to write it (where it was read, or the home folder's txt/ when that
// place is not writable or is the installed data folder).
QString formulaReadPath(const QString &relative);
QString formulaWritePath(const QString &relative);
} // namespace AppPaths
