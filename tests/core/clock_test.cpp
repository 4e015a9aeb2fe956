// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/clock.h"
#include "core/runhistory.h"
#include "tests/support/scriptedprompter.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace
{
TEST(ManualClockTest, FiresTimersInDueOrderAtTheirOwnTime)
{
    ManualClock clock;
    const qint64 t0 = clock.tickMs();
    std::vector<std::pair<int, qint64>> fired;
    clock.singleShot(300, [&] { fired.emplace_back(3, clock.tickMs() - t0); });
    clock.singleShot(100, [&] {
        fired.emplace_back(1, clock.tickMs() - t0);
        // A timer set while firing falls due within the same advance.
        clock.singleShot(50, [&] { fired.emplace_back(2, clock.tickMs() - t0); });
    });
    const auto cancelled = clock.singleShot(200, [&] { fired.emplace_back(9, 0); });
    clock.cancel(cancelled);
    clock.advance(1000);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], std::make_pair(1, qint64(100)));
    EXPECT_EQ(fired[1], std::make_pair(2, qint64(150)));
    EXPECT_EQ(fired[2], std::make_pair(3, qint64(300)));
    EXPECT_EQ(clock.tickMs() - t0, 1000);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(ManualClockTest, WallClockFollowsTicksAcrossMidnight)
{
    ManualClock clock(QDateTime(QDate(2008, 12, 25), QTime(23, 59, 0)));
    clock.advance(61'000);
    EXPECT_EQ(clock.now(), QDateTime(QDate(2008, 12, 26), QTime(0, 0, 1)));
}

TEST(SystemClockTest, PreciseTimerFiresOnTheEventLoop)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    SystemClock clock;
    const qint64 start = clock.tickMs();
    qint64 firedAt = -1;
    clock.singleShot(20, [&] {
        firedAt = clock.tickMs();
        app.quit();
    });
    const auto never = clock.singleShot(10, [&] { firedAt = -2; });
    clock.cancel(never);
    app.exec();
    EXPECT_GE(firedAt - start, 20);
}

TEST(RunHistoryTest, HeaterEntrySitsOneRightOfTheTick)
{
    RunHistory h;
    h.advance();
    h.setValue(RunHistory::Temp, h.tickCount(), 78.4);
    h.setValue(RunHistory::Heater, h.heaterIndex(), 50);
    EXPECT_EQ(h.tickCount(), 1);
    EXPECT_EQ(h.heaterIndex(), 2);
    EXPECT_DOUBLE_EQ(h.value(RunHistory::Temp, 1), 78.4);
    EXPECT_DOUBLE_EQ(h.value(RunHistory::Heater, 2), 50);
    h.clear();
    EXPECT_EQ(h.tickCount(), 0);
    EXPECT_DOUBLE_EQ(h.value(RunHistory::Temp, 1), 0);
}

TEST(RunHistoryTest, LongRunSlidesWindowAndKeepsIndexArithmetic)
{
    RunHistory h;
    const std::int64_t ticks = RunHistory::Capacity + 5000;
    for (std::int64_t i = 1; i <= ticks; ++i) {
        h.advance();
        h.setValue(RunHistory::Temp, h.tickCount(), static_cast<double>(i % 1000));
        h.setValue(RunHistory::Heater, h.heaterIndex(), 7);
    }
    EXPECT_EQ(h.tickCount(), ticks);
    EXPECT_EQ(h.lastIndex() - h.firstIndex() + 1, RunHistory::Capacity);
    // "300 ticks earlier" still reads what that tick wrote.
    EXPECT_DOUBLE_EQ(h.value(RunHistory::Temp, ticks - 300), static_cast<double>((ticks - 300) % 1000));
    // Entries that left the window read as 0; the newest heater entry is set.
    EXPECT_DOUBLE_EQ(h.value(RunHistory::Temp, h.firstIndex() - 1), 0);
    EXPECT_DOUBLE_EQ(h.value(RunHistory::Heater, h.heaterIndex()), 7);
    // A new slot starts at 0 even though it held an old entry.
    h.advance();
    EXPECT_DOUBLE_EQ(h.value(RunHistory::Heater, h.heaterIndex()), 0);
    EXPECT_DOUBLE_EQ(h.value(RunHistory::Temp, h.tickCount()), 0);
    // Time goes on counting from the start of the run.
    EXPECT_NEAR(h.timeAxis(h.tickCount()), static_cast<double>(ticks + 1) * RunHistory::TimeStep, 1e-12);
}

TEST(ScriptedPrompterTest, AnswersInOrderAndCountsAsModal)
{
    ScriptedPrompter p;
    p.queueInput(QStringLiteral("20"));
    p.queueYesNo(true);
    int depthSeen = 0;
    p.whileOpen = [&](const ScriptedPrompter::Asked &) { depthSeen = ModalScope::depth(); };
    EXPECT_EQ(p.inputBox("t", "q", "d").value(), QStringLiteral("20"));
    EXPECT_EQ(depthSeen, 1);
    EXPECT_TRUE(p.askYesNo("вопрос", "?"));
    EXPECT_FALSE(p.inputBox("t", "q", "d").has_value());
    EXPECT_EQ(ModalScope::depth(), 0);
    ASSERT_EQ(p.asked().size(), 3);
    EXPECT_EQ(p.asked()[0].defaultText, QStringLiteral("d"));
}
} // namespace
