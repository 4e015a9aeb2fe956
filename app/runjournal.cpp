// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/runjournal.h"

#include "app/applog.h"
#include "core/clock.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// A missing value is held as NaN and written as the single letter "n", so a number field is never
// empty.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// A record's line: the payload, a blank, 8 hex digits of its CRC, LF.
constexpr int kCrcTail = 10;

// A key goes into a record bare, before its "=", so it may hold only ASCII letters, digits, "_"
// and ".", and must start with a letter. For example "heater.step_2" passes, while "2x" and "a-b"
// fail.
bool validKey(const QString &key)
{
    // QChar::isLetter is also true for non-ASCII letters, so the code point is checked as well.
    if (key.isEmpty() || !key.front().isLetter() || key.front().unicode() > 127)
        return false;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                        u == u'_' || u == u'.';
        if (!ok)
            return false;
    }
    return true;
}

// Writes NaN as "n" and any other double as its shortest round-trip text, so 0.1 is written "0.1"
// and reads back as the identical double.
void appendNumber(QByteArray &out, double v)
{
    if (std::isnan(v)) {
        out += 'n';
        return;
    }
    // The shortest text that reads back as the same double.
    std::array<char, 32> buf{};
    // 32 bytes are more than the longest shortest-form double needs, so the conversion cannot run
    // out of room.
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    out.append(buf.data(), static_cast<qsizetype>(r.ptr - buf.data()));
}

void appendNumber(QByteArray &out, std::int64_t v)
{
    out += QByteArray::number(static_cast<qlonglong>(v));
}

// Reads "n" as NaN; anything else must parse as a number with nothing left over, so "1.5x" and an
// empty field are rejected.
bool readNumber(QByteArrayView text, double &v)
{
    if (text == "n") {
        v = kNone;
        return true;
    }
    const char *end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    return r.ec == std::errc() && r.ptr == end;
}

bool readNumber(QByteArrayView text, std::int64_t &v)
{
    const char *end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    return r.ec == std::errc() && r.ptr == end;
}

// NaN counts as equal to NaN here, so a value that stays missing is not seen as changed and is not
// written again.
bool sameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// The UTF-8 bytes are percent-encoded, so a blank or LF inside a value cannot split a field or a
// record.
QByteArray encode(const QString &text)
{
    return text.toUtf8().toPercentEncoding();
}

QString decode(QByteArrayView text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toByteArray()));
}

// The payload of a whole record; false for a torn or damaged one.
bool unwrap(QByteArrayView line, QByteArrayView &payload)
{
    // A whole record is at least one payload byte plus the 10-byte tail: a blank, 8 lowercase hex
    // digits and a closing LF. A last line without its LF is treated as torn.
    if (line.size() < kCrcTail + 1 || line.back() != '\n' || line[line.size() - kCrcTail] != ' ')
        return false;
    // Only lowercase hex is accepted, matching what wrap writes.
    const QByteArrayView hex = line.sliced(line.size() - kCrcTail + 1, 8);
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    std::uint32_t crc = 0;
    const auto r = std::from_chars(hex.data(), hex.data() + hex.size(), crc, 16);
    if (r.ec != std::errc() || r.ptr != hex.data() + hex.size())
        return false;
    // For a 13-byte line, the payload is its first 3 bytes. The payload counts only if its CRC
    // matches the one stored in the tail.
    payload = line.first(line.size() - kCrcTail);
    return RunJournal::crc32(payload.data(), static_cast<std::size_t>(payload.size())) == crc;
}

// Splits on blanks and drops empty pieces, so "U 1  2" gives "U", "1" and "2".
QList<QByteArrayView> fields(QByteArrayView payload)
{
    QList<QByteArrayView> out;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= payload.size(); ++i) {
        if (i == payload.size() || payload[i] == ' ') {
            if (i > from)
                out.append(payload.sliced(from, i - from));
            from = i + 1;
        }
    }
    return out;
}

// Takes a token that starts with "@". It needs exactly eight comma-separated parts, and the index
// must not be negative.
bool parseRow(QByteArrayView text, RunJournal::Row &row)
{
    // @index,tempDrawn,tempData,takeoffDrawn,takeoffData,heaterDrawn,heaterData,stamp
    QList<QByteArrayView> parts;
    // Starts at 1 to skip the "@".
    qsizetype from = 1;
    for (qsizetype i = 1; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            parts.append(text.sliced(from, i - from));
            from = i + 1;
        }
    }
    if (parts.size() != 8)
        return false;
    return readNumber(parts[0], row.index) && readNumber(parts[1], row.tempDrawn) &&
           readNumber(parts[2], row.tempData) && readNumber(parts[3], row.takeoffDrawn) &&
           readNumber(parts[4], row.takeoffData) && readNumber(parts[5], row.heaterDrawn) &&
           readNumber(parts[6], row.heaterData) && readNumber(parts[7], row.stamp) && row.index >= 0;
}

// An update is parsed whole before any of it is applied: a record is
// taken whole or not at all.
bool applyUpdate(const QList<QByteArrayView> &f, RunJournal::Run &run)
{
    // Layout: "U", then savedMs, elapsedMs and tickCount, then any number of "@row" and
    // "key=value" tokens in any order.
    if (f.size() < 4 || f[0] != "U")
        return false;
    std::int64_t savedMs = 0;
    std::int64_t elapsedMs = 0;
    std::int64_t tickCount = 0;
    if (!readNumber(f[1], savedMs) || !readNumber(f[2], elapsedMs) || !readNumber(f[3], tickCount) ||
        tickCount < 0)
        return false;
    // Collected first and applied only once every token has parsed, so a bad token leaves run
    // untouched.
    std::vector<RunJournal::Row> rows;
    std::vector<std::pair<QString, QString>> values;
    for (qsizetype i = 4; i < f.size(); ++i) {
        const QByteArrayView token = f[i];
        // The token is never empty, because fields drops empty pieces.
        if (token.front() == '@') {
            RunJournal::Row row;
            if (!parseRow(token, row))
                return false;
            rows.push_back(row);
            continue;
        }
        // The "=" must have at least one key character before it; the value after it may be empty.
        const qsizetype eq = token.indexOf('=');
        if (eq <= 0)
            return false;
        QString key = QString::fromLatin1(token.first(eq));
        if (!validKey(key))
            return false;
        values.emplace_back(std::move(key), decode(token.sliced(eq + 1)));
    }
    // Later records overwrite earlier ones: the counters are replaced, and values and rows are
    // merged by key and by index.
    run.savedMs = savedMs;
    run.elapsedMs = elapsedMs;
    run.tickCount = tickCount;
    for (auto &[key, value] : values)
        run.values[key] = std::move(value);
    for (const RunJournal::Row &row : rows)
        run.rows[row.index] = row;
    // Counts the updates applied; read treats a journal with none as damaged.
    ++run.records;
    return true;
}

// Local-time text used only in log lines.
QString stampText(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd.MM.yyyy H:mm"));
}

// Flushes the directory itself, so a newly created or renamed entry survives a power cut. If the
// directory cannot be opened, it returns quietly.
void syncFolderOf(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// For example, a CRC whose hex is "abcd" makes the line end in " 0000abcd\n"; the zero-padding
// keeps the tail exactly 10 bytes.
QByteArray wrap(const QByteArray &payload)
{
    const std::uint32_t crc =
        RunJournal::crc32(payload.constData(), static_cast<std::size_t>(payload.size()));
    return payload + ' ' + QByteArray::number(crc, 16).rightJustified(8, '0') + '\n';
}
} // namespace

bool RunJournal::Row::sameAs(const Row &o) const
{
    return index == o.index && sameNumber(tempDrawn, o.tempDrawn) && sameNumber(tempData, o.tempData) &&
           sameNumber(takeoffDrawn, o.takeoffDrawn) && sameNumber(takeoffData, o.takeoffData) &&
           sameNumber(heaterDrawn, o.heaterDrawn) && sameNumber(heaterData, o.heaterData) && stamp == o.stamp;
}

// A table-driven, bit-reflected CRC. The register starts at all ones and is inverted at the end,
// so an empty buffer gives 0.
std::uint32_t RunJournal::crc32(const char *data, std::size_t size)
{
    // Built once, on the first call.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ static_cast<unsigned char>(data[i])) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

RunJournal::RunJournal(QString path, Clock &clock)
    : m_path(std::move(path))
    , m_clock(clock)
{
}

RunJournal::~RunJournal()
{
    // Not closed: the run was not ended, and the journal stays open for
    // the next start. What is written goes to the disk now.
    if (m_file.isOpen())
        syncFile();
}

// Starts a fresh journal: it truncates any old file and writes a header and then the first
// snapshot whole.
Result<void> RunJournal::begin(const QString &settingsPath, std::int64_t startMs, const Snapshot &first)
{
    if (m_file.isOpen())
        m_file.close();
    // The caches are cleared so the first snapshot's values and rows are all written, not just the
    // changes.
    m_writtenValues.clear();
    m_writtenRows.clear();
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return Result<void>::failure(
            QStringLiteral("Журнал запуска не создан: %1").arg(m_file.errorString()));
    // Header: "J", the format version, the start time in ms, and the settings file's absolute
    // path, percent-encoded.
    QByteArray header = "J ";
    header += QByteArray::number(FormatVersion);
    header += ' ';
    appendNumber(header, startMs);
    header += ' ';
    header += encode(QFileInfo(settingsPath).absoluteFilePath());
    // The header is not synced on its own, because the fdatasync after the first update covers it
    // too.
    append(header, false);
    append(updatePayload(first), true);
    syncFolderOf(m_path);
    return {};
}

// validBytes is the end of the last whole record, as read reported it. Cutting the file there
// drops a torn tail, so new records follow straight on from whole ones.
Result<void> RunJournal::resume(const Run &run, std::int64_t validBytes)
{
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(m_path);
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !m_file.resize(validBytes) ||
        !m_file.seek(validBytes))
        return Result<void>::failure(
            QStringLiteral("Журнал запуска не открыт: %1").arg(m_file.errorString()));
    // The caches are seeded from the recovered run, so the next record holds only what changed
    // since the cut.
    m_writtenValues = run.values;
    m_writtenRows.clear();
    // Walking from the end keeps the 16 entries at the back of run.rows, the same window
    // updatePayload keeps.
    for (auto it = run.rows.rbegin(); it != run.rows.rend() && m_writtenRows.size() < 16; ++it)
        m_writtenRows.insert(*it);
    syncFile();
    return {};
}

// Builds an update record holding only the values and rows that differ from what was last written.
// The caches are updated as it goes, even before the record reaches the file.
QByteArray RunJournal::updatePayload(const Snapshot &now)
{
    QByteArray out = "U ";
    appendNumber(out, now.savedMs);
    out += ' ';
    appendNumber(out, now.elapsedMs);
    out += ' ';
    appendNumber(out, now.tickCount);
    for (const auto &[key, value] : now.values) {
        if (!validKey(key)) {
            qCWarning(lcApp) << "run journal: key not kept:" << key;
            continue;
        }
        // A key whose value is unchanged since it was last written is left out.
        const auto was = m_writtenValues.find(key);
        if (was != m_writtenValues.end() && was->second == value)
            continue;
        m_writtenValues[key] = value;
        out += ' ';
        out += key.toLatin1();
        out += '=';
        out += encode(value);
    }
    // A row that has fallen out of the 16-entry cache is written again whenever a snapshot carries
    // it.
    for (const Row &row : now.rows) {
        const auto was = m_writtenRows.find(row.index);
        if (was != m_writtenRows.end() && was->second.sameAs(row))
            continue;
        m_writtenRows[row.index] = row;
        out += " @";
        appendNumber(out, row.index);
        for (const double v : {row.tempDrawn, row.tempData, row.takeoffDrawn, row.takeoffData,
                               row.heaterDrawn, row.heaterData}) {
            out += ',';
            appendNumber(out, v);
        }
        out += ',';
        appendNumber(out, row.stamp);
    }
    // Only the newest rows can change again.
    while (m_writtenRows.size() > 16)
        m_writtenRows.erase(m_writtenRows.begin());
    return out;
}

void RunJournal::record(const Snapshot &now)
{
    if (!m_file.isOpen())
        return;
    // Every record reaches the kernel at once, but fdatasync runs only when SyncIntervalMs have
    // passed since the last sync. sync() flushes the rest.
    append(updatePayload(now), m_clock.tickMs() - m_lastSyncTick >= SyncIntervalMs);
}

// The "E" record marks a run that ended normally; read then reports Closed, and there is nothing
// to resume.
void RunJournal::close(std::int64_t savedMs)
{
    if (!m_file.isOpen())
        return;
    QByteArray out = "E ";
    appendNumber(out, savedMs);
    append(out, true);
    m_file.close();
}

void RunJournal::sync()
{
    if (m_file.isOpen() && m_dirty)
        syncFile();
}

// On a short write, the record is dropped with a warning: m_bytes and m_dirty stay as they were.
void RunJournal::append(const QByteArray &payload, bool syncNow)
{
    const QByteArray line = wrap(payload);
    // Unbuffered: the record is with the kernel when this returns, so a
    // killed program loses nothing.
    if (m_file.write(line) != line.size()) {
        qCWarning(lcApp) << "run journal not written:" << m_file.errorString();
        return;
    }
    m_bytes += line.size();
    m_dirty = true;
    if (syncNow)
        syncFile();
}

// Records the tick of this sync, which record measures its interval from.
void RunJournal::syncFile()
{
    ::fdatasync(m_file.handle());
    ++m_syncs;
    m_dirty = false;
    m_lastSyncTick = m_clock.tickMs();
}

// Reads the journal back. It returns the default Reading when there is no file, Refused for an
// unreadable or foreign journal, Closed after an "E" record, and otherwise Cut with every whole
// update merged.
RunJournal::Reading RunJournal::read(const QString &path, const QString &settingsPath,
                                     std::int64_t *validBytes)
{
    Reading out;
    if (validBytes)
        *validBytes = 0;
    QFile file(path);
    if (!file.exists())
        return out;
    if (!file.open(QIODevice::ReadOnly)) {
        out.kind = Reading::Refused;
        out.message = QStringLiteral("Журнал прерванного запуска не читается: %1.").arg(file.errorString());
        return out;
    }
    const QByteArray all = file.readAll();
    const QByteArrayView text(all);
    // Clears the partly filled run, so a refused journal carries only its message.
    const auto refuse = [&out](const QString &why) {
        out.kind = Reading::Refused;
        out.message = why;
        out.run = {};
        return out;
    };
    const QString torn =
        QStringLiteral("Журнал прерванного запуска повреждён, по нему запуск не продолжить.");

    qsizetype pos = 0;
    bool header = false;
    bool closed = false;
    while (pos < text.size()) {
        // A final piece without an LF is still taken, so unwrap can flag it as torn.
        const qsizetype nl = text.indexOf('\n', pos);
        const qsizetype end = nl < 0 ? text.size() : nl + 1;
        const QByteArrayView line = text.sliced(pos, end - pos);
        QByteArrayView payload;
        // The first bad record ends the reading; what came before it still counts.
        if (!unwrap(line, payload)) {
            out.run.torn = true;
            break;
        }
        const QList<QByteArrayView> f = fields(payload);
        // The first record must be the header; anything else means the file is damaged.
        if (!header) {
            if (f.size() != 4 || f[0] != "J")
                return refuse(torn);
            std::int64_t version = 0;
            if (!readNumber(f[1], version))
                return refuse(torn);
            if (version != FormatVersion)
                return refuse(QStringLiteral("Журнал прерванного запуска записан другой версией программы "
                                             "(формат %1, эта версия читает формат %2), по нему запуск не "
                                             "продолжить.")
                                  .arg(version)
                                  .arg(FormatVersion));
            if (!readNumber(f[2], out.run.startMs))
                return refuse(torn);
            out.run.settingsPath = decode(f[3]);
            // The settings path is compared only when the caller gives one. closeFile passes an
            // empty string, so that check is skipped there.
            if (!settingsPath.isEmpty() && out.run.settingsPath != QFileInfo(settingsPath).absoluteFilePath())
                return refuse(
                    QStringLiteral("Журнал прерванного запуска ведён с другим файлом настроек (%1), "
                                   "по нему запуск не продолжить.")
                        .arg(out.run.settingsPath));
            header = true;
        } else if (!f.isEmpty() && f[0] == "E" && f.size() == 2) {
            closed = true;
        } else if (closed || !applyUpdate(f, out.run)) {
            out.run.torn = true;
            break;
        }
        pos = end;
        // Moves forward only after a record is accepted, so validBytes always ends on a record
        // boundary.
        if (validBytes)
            *validBytes = pos;
        if (closed)
            break;
    }
    if (closed) {
        out.kind = Reading::Closed;
        return out;
    }
    // A header with no update after it gives nothing to resume, so it is refused as damaged.
    if (!header || out.run.records == 0)
        return refuse(torn);
    out.kind = Reading::Cut;
    if (out.run.torn)
        qCWarning(lcApp) << "run journal: a torn record after" << out.run.records
                         << "whole ones was left out";
    qCInfo(lcApp) << "run journal: run of" << stampText(out.run.startMs) << "cut at"
                  << stampText(out.run.savedMs);
    return out;
}

// Closes a journal left open by an earlier run. It keeps the records that read accepts, truncates
// the rest, and appends an "E" record. If no file exists, or it is closed already, nothing
// happens.
Result<void> RunJournal::closeFile(const QString &path, std::int64_t savedMs)
{
    std::int64_t valid = 0;
    QFile file(path);
    if (!file.exists())
        return {};
    // Whatever it holds, the records that are whole stay; a torn tail goes.
    if (read(path, QString(), &valid).kind == Reading::Closed)
        return {};
    // valid is where read stopped accepting records; it is 0 if the header was not accepted.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !file.resize(valid) || !file.seek(valid))
        return Result<void>::failure(QStringLiteral("Журнал запуска не закрыт: %1").arg(file.errorString()));
    QByteArray out = "E ";
    appendNumber(out, savedMs);
    const QByteArray line = wrap(out);
    if (file.write(line) != line.size())
        return Result<void>::failure(QStringLiteral("Журнал запуска не закрыт: %1").arg(file.errorString()));
    ::fdatasync(file.handle());
    return {};
}

// Moves a refused journal aside under a name carrying the local time, for example
// "run.j.20250101-120000.refused". It returns the new path, or an empty string when the rename
// failed and the journal was deleted instead.
QString RunJournal::setAside(const QString &path, std::int64_t nowMs)
{
    const QString aside = path + u'.' +
                          QDateTime::fromMSecsSinceEpoch(nowMs).toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                          QStringLiteral(".refused");
    // An earlier file from the same second is removed first, so the rename can take its name.
    QFile::remove(aside);
    if (QFile::rename(path, aside)) {
        syncFolderOf(path);
        return aside;
    }
    // A journal that cannot be moved is deleted, so it is not offered again at the next start.
    QFile::remove(path);
    return QString();
}
