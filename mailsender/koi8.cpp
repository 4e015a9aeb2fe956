// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: LGPL-3.0-or-later

#include "koi8.h"

const QString &Mailrun::cyrillicLetters()
{
    static const QString letters =
        QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщьыъэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЬЫЪЭЮЯ");
    return letters;
}

const QString &Mailrun::koi8Letters()
{
    static const QString letters =
        QStringLiteral("БВЧЗДЕЈЦЪЙКЛМНОПРТУФХЖИГЮЫЭШЩЯЬАСбвчздеіцъйклмнопртуфхжигюыэшщяьас");
    return letters;
}

QString Mailrun::ToKoi8(const QString &text)
{
    const QString &from = cyrillicLetters();
    const QString &to = koi8Letters();
    QString result = text;
    for (QChar &c : result) {
        const qsizetype k = from.indexOf(c);
        if (k >= 0)
            c = to.at(k);
    }
    return result;
}
