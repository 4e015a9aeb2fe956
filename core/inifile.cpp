// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/inifile.h"

#include "core/cp1251.h"
#include "core/numbers.h"
#include "core/textfile.h"

#include <QFile>
#include <QFileInfo>

namespace
{
constexpr int ValueLimit = 126;

// A line break in a name or value would plant lines of its own in the file
// (a device name could add a key to "Main"), and a NUL would cut the line.
QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar(0))
            c = u' ';
    }
    return text;
}

struct ParsedLine
{
    enum Kind { Other, Section, Key } kind = Other;
    QString name;  // section or key name, trimmed
    QString value; // key value, trimmed
};

ParsedLine parseLine(const QByteArray &raw)
{
    ParsedLine p;
    const QString line = Cp1251::decode(raw).trimmed();
    if (line.startsWith(u'[')) {
        const qsizetype close = line.indexOf(u']');
        if (close > 0) {
            p.kind = ParsedLine::Section;
            p.name = line.mid(1, close - 1).trimmed();
        }
        return p;
    }
    if (line.startsWith(u';'))
        return p;
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0)
        return p;
    p.kind = ParsedLine::Key;
    p.name = line.left(eq).trimmed();
    QString v = line.mid(eq + 1).trimmed();
    // The system reader drops one pair of matching quotes around a value.
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    p.value = v;
    return p;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

QString ReadIni(const QString &section, const QString &key, const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = TextFile::splitLines(f.readAll());
    bool inSection = false;
    for (const QByteArray &raw : lines) {
        const ParsedLine p = parseLine(raw);
        if (p.kind == ParsedLine::Section) {
            inSection = sameName(p.name, section);
        } else if (inSection && p.kind == ParsedLine::Key && sameName(p.name, key)) {
            return p.value.left(ValueLimit);
        }
    }
    return {};
}

QString OptionOrIni(const QString &option, const QString &section, const QString &key, const QString &file)
{
    if (const QString given = option.trimmed(); !given.isEmpty())
        return given;
    return file.isEmpty() ? QString() : ReadIni(section, key, file).trimmed();
}

Result<void> WriteIni(const QString &section, const QString &key, const QString &value, const QString &file)
{
    QByteArray existing;
    {
        QFile f(file);
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly))
                return fail(f.errorString());
            existing = f.readAll();
        }
    }
    // A value of its own is never empty: the system writer stores a blank.
    const QString v = value.isEmpty() ? QStringLiteral(" ") : value;
    const QByteArray newLine = Cp1251::encode(oneLine(key)) + '=' + Cp1251::encode(oneLine(v));

    // Work on raw lines so that every other line keeps its bytes.
    QList<QByteArray> lines = TextFile::splitLines(existing);
    qsizetype sectionStart = -1; // index of the section header
    qsizetype sectionEnd = -1;   // index after its last non-blank line
    qsizetype keyLine = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ParsedLine p = parseLine(lines[i]);
        if (p.kind == ParsedLine::Section) {
            if (inSection)
                break;
            if (sameName(p.name, section) && sectionStart < 0) {
                inSection = true;
                sectionStart = i;
                sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!lines[i].trimmed().isEmpty())
            sectionEnd = i + 1;
        if (p.kind == ParsedLine::Key && sameName(p.name, key)) {
            keyLine = i;
            break;
        }
    }

    if (keyLine >= 0) {
        lines[keyLine] = newLine;
    } else if (sectionStart >= 0) {
        lines.insert(sectionEnd, newLine);
    } else {
        lines.append('[' + Cp1251::encode(oneLine(section)) + ']');
        lines.append(newLine);
    }

    QByteArray out;
    out.reserve(existing.size() + newLine.size() + 64);
    for (const QByteArray &l : lines) {
        out.append(l);
        out.append("\r\n");
    }
    return TextFile::writeAtomically(file, out);
}

int FindListItem(const QStringList &items, const QString &text)
{
    for (int i = 0; i < items.size(); ++i) {
        if (items[i] == text)
            return i;
    }
    return -1;
}

MainSettings LoadSettings(const QString &iniPath, const MainSettings &current,
                          const QStringList &sysProfileItems)
{
    MainSettings s = current;
    if (!QFileInfo::exists(iniPath))
        return s;
    s.measuringTime = ReadIni(QStringLiteral("Main"), QStringLiteral("MeasuringTime"), iniPath);
    if (Numbers::lenientValue(s.comPort) == 0)
        s.comPort = QStringLiteral("1");
    if (Numbers::lenientValue(s.measuringTime) == 0)
        s.measuringTime = QStringLiteral("1");
    const double info =
        Numbers::lenientValue(ReadIni(QStringLiteral("Main"), QStringLiteral("SysInforming"), iniPath));
    const auto whole = Numbers::roundToWhole(info);
    // The hidden check box has three states; anything else reads as clear.
    s.sysInforming = (whole >= 0 && whole <= 2) ? static_cast<int>(whole) : 0;
    s.sysProfileIndex =
        FindListItem(sysProfileItems, ReadIni(QStringLiteral("Main"), QStringLiteral("SysProfile"), iniPath));
    return s;
}

DeviceLine ReadDeviceLine(const QString &romText, const QString &iniPath)
{
    DeviceLine d;
    const QString value = ReadIni(QStringLiteral("Devices"), romText, iniPath).trimmed();
    const qsizetype comma = value.indexOf(u',');
    if (comma < 0)
        return d;
    d.on = Numbers::lenientValue(value.left(1)) != 0;
    d.name = value.mid(comma + 1);
    return d;
}

Result<void> SaveDeviceLine(const QString &romText, bool on, const QString &name, const QString &iniPath)
{
    const QString value = (on ? QStringLiteral("1") : QStringLiteral("0")) + u',' + name;
    return WriteIni(QStringLiteral("Devices"), romText, value, iniPath);
}
