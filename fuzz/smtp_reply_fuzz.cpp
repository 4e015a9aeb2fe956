// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// Server bytes in arbitrary pieces: the assembler's verdicts do not depend on the pieces, no
// reply passes the limit, and a valid reply's every line has its code.
#include "mailsender/smtpreply.h"

#include <QByteArray>
#include <QList>

#include <cstdlib>

namespace
{
struct Verdict
{
    int kind;
    int code;
    QByteArray text;
    bool operator==(const Verdict &) const = default;
};

QList<Verdict> run(const QByteArray &bytes, const QList<qsizetype> &cuts, qsizetype limit)
{
    Mailrun::SmtpReplyAssembler assembler(limit);
    QList<Verdict> verdicts;
    qsizetype from = 0;
    auto drain = [&] {
        while (const auto reply = assembler.next())
            verdicts.append({int(reply->kind), reply->code, reply->text});
    };
    for (const qsizetype cut : cuts) {
        assembler.feed(QByteArrayView(bytes).sliced(from, cut - from));
        from = cut;
        drain();
    }
    assembler.feed(QByteArrayView(bytes).sliced(from));
    drain();
    return verdicts;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte chooses the limit (small ones reach it often), the second seeds the cuts.
    const qsizetype limit = 16 + data[0] * 4;
    unsigned seed = data[1];
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), static_cast<qsizetype>(size - 2));
    QList<qsizetype> cuts;
    for (qsizetype at = 0; at < bytes.size();) {
        seed = seed * 1103515245u + 12345u;
        at += 1 + static_cast<qsizetype>((seed >> 16) % 9);
        if (at < bytes.size())
            cuts.append(at);
    }
    const QList<Verdict> whole = run(bytes, {}, limit);
    if (run(bytes, cuts, limit) != whole)
        std::abort();
    for (const Verdict &v : whole) {
        if (v.kind == int(Mailrun::SmtpReply::Kind::TooLong)) {
            if (v.text.size() > 128)
                std::abort();
            continue;
        }
        if (v.text.size() > limit || !v.text.endsWith('\n'))
            std::abort();
        if (v.kind != int(Mailrun::SmtpReply::Kind::Valid))
            continue;
        for (const QByteArray &line : v.text.split('\n')) {
            if (!line.isEmpty() && Mailrun::smtpReplyLineCode(line) != v.code)
                std::abort();
        }
    }
    return 0;
}
