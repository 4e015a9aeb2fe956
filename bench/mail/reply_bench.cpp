// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

// mail_reply_bench: the reply assembler's cost per received byte for replies of 1 KB to 64 KB,
// in three shapes: one multi-line reply arriving in pieces of 1 to 9 bytes (as the fuzzer cuts
// it), many one-line replies arriving at once, and one line without its end arriving byte by
// byte up to the limit. Prints name=value lines:
//   mail_reply_ns_per_byte_<shape>_<n>kb   median of the runs, CPU time beside
//   mail_reply_cost_ratio_64kb_vs_1kb      the worst shape's cost per byte at 64 KB over that at
//                                          1 KB (goal <= 2: cost grows linearly with the reply)

#include "../benchstats.h"
#include "mailsender/smtpreply.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
using Mailrun::SmtpReplyAssembler;
using Mailrun::SmtpReplyLimit;

// One reply of exactly `size` bytes: "250-" lines of 72 bytes, then a "250 " line.
QByteArray multiLineReply(qsizetype size)
{
    QByteArray reply;
    reply.reserve(size);
    while (size - reply.size() > 80)
        reply.append("250-").append(QByteArray(66, 'x')).append("\r\n");
    reply.append("250 ").append(QByteArray(size - reply.size() - 6, 'y')).append("\r\n");
    return reply;
}

// "250 OK\r\n" replies, `size` bytes in all.
QByteArray oneLineReplies(qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() + 8 <= size)
        bytes.append("250 OK\r\n");
    return bytes;
}

qsizetype drain(SmtpReplyAssembler &assembler)
{
    qsizetype taken = 0;
    while (const auto reply = assembler.next())
        taken += reply->text.size();
    return taken;
}

// Nanoseconds for one pass: `bytes` fed in pieces of `piece` bytes (0: 1 to 9, as the fuzzer
// cuts), every whole reply taken out after each piece.
double onePass(const QByteArray &bytes, qsizetype piece, qsizetype *taken)
{
    SmtpReplyAssembler assembler(SmtpReplyLimit);
    unsigned seed = 7;
    QElapsedTimer timer;
    timer.start();
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype n = piece;
        if (n == 0) {
            seed = seed * 1103515245u + 12345u;
            n = 1 + static_cast<qsizetype>((seed >> 16) % 9);
        }
        n = std::min(n, bytes.size() - at);
        assembler.feed(QByteArrayView(bytes).sliced(at, n));
        at += n;
        *taken += drain(assembler);
    }
    return static_cast<double>(timer.nsecsElapsed());
}

struct Shape
{
    const char *name;
    QByteArray (*make)(qsizetype);
    qsizetype piece;
};

QByteArray unendedLine(qsizetype size)
{
    return "250 " + QByteArray(size - 4, 'z');
}
} // namespace

int main()
{
    const Shape shapes[] = {{"multiline_pieces", multiLineReply, 0},
                            {"oneline_burst", oneLineReplies, 1 << 20},
                            {"unended_bytewise", unendedLine, 1}};
    const int sizesKb[] = {1, 2, 4, 8, 16, 32, 64};
    double worstRatio = 0;
    qsizetype taken = 0;
    const double cpuStart = BenchStats::cpuSeconds();
    for (const Shape &shape : shapes) {
        double first = 0;
        for (const int kb : sizesKb) {
            const QByteArray bytes = shape.make(qsizetype(kb) * 1024);
            // Enough runs for some milliseconds at every size; the median of them.
            const int runs = std::max(20, 4096 / kb);
            std::vector<double> samples;
            const double cpuBefore = BenchStats::cpuSeconds();
            for (int i = 0; i < runs; ++i)
                samples.push_back(onePass(bytes, shape.piece, &taken) / static_cast<double>(bytes.size()));
            const double perByte = BenchStats::percentile(samples, 0.5);
            std::printf("mail_reply_ns_per_byte_%s_%dkb=%.2f\n", shape.name, kb, perByte);
            std::printf("mail_reply_cpu_seconds_%s_%dkb=%.4f\n", shape.name, kb,
                        BenchStats::cpuSeconds() - cpuBefore);
            if (kb == sizesKb[0])
                first = perByte;
            else if (kb == 64)
                worstRatio = std::max(worstRatio, perByte / first);
        }
    }
    std::printf("mail_reply_cost_ratio_64kb_vs_1kb=%.2f\n", worstRatio);
    std::printf("mail_reply_cpu_seconds=%.3f\n", BenchStats::cpuSeconds() - cpuStart);
    // Keeps the work from being optimised away.
    std::printf("mail_reply_bytes_taken=%lld\n", static_cast<long long>(taken));
    return 0;
}
