// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/result.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace
{
Result<int> parsePercent(const QString &text)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        return fail(QStringLiteral("«%1» не число").arg(text));
    if (v < 0 || v > 100)
        return Result<int>::failure(QStringLiteral("%1 вне 0…100").arg(v));
    return v;
}

Result<void> check(bool good)
{
    if (!good)
        return fail(QStringLiteral("нет"));
    return {};
}
} // namespace

TEST(Result, ValueOrRussianMessage)
{
    const auto good = parsePercent(QStringLiteral("40"));
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(static_cast<bool>(good));
    EXPECT_EQ(good.value(), 40);
    EXPECT_EQ(*good, 40);
    EXPECT_TRUE(good.error().isEmpty());

    const auto junk = parsePercent(QStringLiteral("abc"));
    EXPECT_FALSE(junk.ok());
    EXPECT_FALSE(static_cast<bool>(junk));
    EXPECT_EQ(junk.error(), QStringLiteral("«abc» не число"));
    EXPECT_EQ(junk.valueOr(-1), -1);

    const auto range = parsePercent(QStringLiteral("101"));
    EXPECT_EQ(range.error(), QStringLiteral("101 вне 0…100"));
}

TEST(Result, HoldsMoveOnlyAndClassValues)
{
    Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
    ASSERT_TRUE(owned);
    std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 7);

    // A QString value is a value, never taken for a message.
    const Result<QString> text = QStringLiteral("ошибка");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(), QStringLiteral("ошибка"));
    EXPECT_TRUE(text.error().isEmpty());

    Result<QStringList> list = QStringList{QStringLiteral("a")};
    list->append(QStringLiteral("b"));
    EXPECT_EQ(list.value().size(), 2);
}

TEST(Result, VoidCarriesOnlyTheOutcome)
{
    EXPECT_TRUE(check(true).ok());
    EXPECT_TRUE(check(true).error().isEmpty());
    const Result<void> failed = check(false);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), QStringLiteral("нет"));
    // A failure without words is still a failure.
    EXPECT_FALSE(Result<void>::failure(QString()).ok());
}
