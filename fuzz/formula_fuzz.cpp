// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The heater formula editors' five boxes with arbitrary text: taking, drawing and writing the
// file never crash, whatever the values (huge, tiny, negative, im equal to i0).
#include "charts/formula.h"

#include <QLocale>
#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> fields =
        QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)).split('\n');
    std::array<QString, 5> boxes;
    const std::array<QString, 5> names{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("i0"),
                                       QStringLiteral("im"), QStringLiteral("k")};
    for (std::size_t i = 0; i < boxes.size(); ++i)
        boxes[i] = QString::fromUtf8(fields.value(static_cast<qsizetype>(i)));
    for (const QLocale &locale : {QLocale(QLocale::Russian, QLocale::Russia), QLocale::c()}) {
        const Formula::Taken taken = Formula::take(boxes, names, locale);
        for (const FormulaKind *kind : {&FormulaKind::pressure(), &FormulaKind::temperature()}) {
            QStringList problems;
            (void)Formula::draw(taken, *kind, &problems);
        }
        if (const auto params = taken.params())
            (void)Formula::fileBytes(*params, locale);
    }
    return 0;
}
