#pragma once

#include <QString>

// Where the program's files live.
//  - The home folder holds the settings file (named after the program) and
//    logs/. By default it is the executable's folder; --home moves it.
//  - txt/ and sound/ are looked up in the current folder first, then in the
//    home folder, then in the installed data folder.
//  - The formula files, which the program rewrites, are read from the home
//    folder's txt/ when a copy is there.
namespace AppPaths
{
void setHome(const QString &dir);
QString home();

// Base name of the settings file: "alembix".
void setProgramName(const QString &name);
QString programName();

// What the operator sees as the program's name, on the window and its boxes.
QString programCaption();

QString iniPath();
QString logsDir();

// Overrides the installed data folder (tests point it at the source tree).
void setInstalledDataDir(const QString &dir);
QString installedDataDir();

// Resolves a relative data path such as "txt/proc_voda.txt". Returns the
// first existing candidate, or the current-folder form when none exists (so
// a message can name what was looked for).
QString findData(const QString &relative);

// For a formula file: where to read it (a copy in the home folder wins) and
// where to write it (where it was read, or the home folder's txt/ when that
// place is not writable).
QString formulaReadPath(const QString &relative);
QString formulaWritePath(const QString &relative);
}
