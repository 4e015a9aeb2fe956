// SPDX-FileCopyrightText: 2026 The Alembix developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A whole rectification on the simulated still, from a cold boiler to heater
// 1's cut-off, in simulated time: the program's questions, stages, log and
// estimate against the still's ground truth.
#include "tests/support/twinrun.h"

#include "core/numbers.h"
#include "onewire/still/ethanolwater.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace
{
QString dataDir()
{
    const QByteArray env = qgetenv("ALEMBIX_DATA_DIR");
    return env.isEmpty() ? QStringLiteral(ALEMBIX_TEST_DATA_DIR) : QString::fromLocal8Bit(env);
}

QStringList texts(const std::vector<std::pair<std::int64_t, QString>> &questions)
{
    QStringList out;
    for (const auto &q : questions)
        out << q.second;
    return out;
}

// Consecutive distinct values.
template <typename T> std::vector<T> runs(const std::vector<T> &v)
{
    std::vector<T> out;
    for (const T &x : v) {
        if (out.empty() || out.back() != x)
            out.push_back(x);
    }
    return out;
}

class TwinRunTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_twin = new TwinRun(dataDir());
        // Heater 2's cut-off half a step off the indicator's 0.1 °C grid. On
        // the grid ("80") the first reading that stops heater 2 equals the
        // cut-off, the boiler then cools, and the rectification question,
        // which wants the boiler above the cut-off, never comes.
        s_finished = s_twin->run(QStringLiteral("20"), QStringLiteral("10"), QStringLiteral("79.95"));
    }
    static void TearDownTestSuite()
    {
        delete s_twin;
        s_twin = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_finished) << "the run did not reach heater 1's cut-off: " << s_twin->describe();
    }

    static TwinRun *s_twin;
    static bool s_finished;
};
TwinRun *TwinRunTest::s_twin = nullptr;
bool TwinRunTest::s_finished = false;

TEST_F(TwinRunTest, QuestionsComeInTheirOrder)
{
    // The DS18B20's power-up value is no reading, so no question comes at a
    // cold boiler before the boost.
    const QStringList want{QStringLiteral("Введите объём в кеге"),
                           QStringLiteral("Введите % в кеге"),
                           QStringLiteral("Введите температуру отключения тена №2"),
                           QString::fromUtf8(TwinRun::Boost),
                           QString::fromUtf8(TwinRun::Rectification),
                           QString::fromUtf8(TwinRun::Heads),
                           QString::fromUtf8(TwinRun::Rectification),
                           QStringLiteral("Введите объём продукта")};
    EXPECT_EQ(texts(s_twin->questions()), want);
    EXPECT_EQ(s_twin->questions()[3].first, 5) << "the boost question in the sixth tick";

    // Heads once the boiler reading has stood still for 300 ticks: that
    // began just below the bubble point, so the question comes after less
    // than 300 ticks (7.5 min) of full reflux. The body once the model says
    // the heads are off.
    const auto &samples = s_twin->samples();
    const auto headsTick = s_twin->questions()[5].first;
    const auto firstBoil =
        std::find_if(samples.begin(), samples.end(), [](const auto &s) { return s.boiling; });
    ASSERT_NE(firstBoil, samples.end());
    EXPECT_GT(headsTick, firstBoil->tick);
    EXPECT_LE(headsTick, firstBoil->tick + 300);
    EXPECT_GT(s_twin->bodyAtTick(), headsTick);
    EXPECT_NEAR(s_twin->truthAtBody().outEthanolL, 0.03 * 2.0, 0.002);
}

TEST_F(TwinRunTest, StagesAndHeatersFollowTheCutOffs)
{
    std::vector<QString> stages;
    std::vector<int> heater1;
    for (const auto &s : s_twin->samples()) {
        stages.push_back(s.stage);
        heater1.push_back(s.heater1);
    }
    // Heater 2 alone leaves the caption as it was: "ПРОСТОЙ" through the boost.
    EXPECT_EQ(runs(stages), (std::vector<QString>{QStringLiteral("ПРОСТОЙ"), QStringLiteral("НАГРЕВ"),
                                                  QStringLiteral("ПРОСТОЙ")}));
    EXPECT_EQ(runs(heater1), (std::vector<int>{0, 1, 0}));
    EXPECT_FALSE(s_twin->control().heater1On());
    EXPECT_FALSE(s_twin->control().heater2On());
    EXPECT_GE(s_twin->bus().truth().tempC, 99.0 - 0.1);
}

TEST_F(TwinRunTest, LogHoldsTheEvents)
{
    QStringList events;
    const QString zero = QStringLiteral("0 0 0 ");
    for (const QString &line : s_twin->logLines()) {
        const QString text = line.section(u' ', 2);
        if (text.startsWith(zero))
            events << text;
    }
    const QString product = QString::number(s_twin->bus().truth().outL, 'f', 2);
    const QStringList want{zero + QStringLiteral("20 объём_в_кеге_[литров]  "),
                           zero + QStringLiteral("10 % в кеге_[%]"),
                           zero + QStringLiteral("79.95 температура_отключения_тена_№2[град] "),
                           zero + QStringLiteral("START"),
                           zero + QStringLiteral("Управление_вручную"),
                           zero + QStringLiteral("Тен2_включен"),
                           zero + QStringLiteral("Тен2_выключен"),
                           zero + QStringLiteral("Тен1_включен"),
                           zero + QStringLiteral("Тен1_выключен"),
                           zero + QStringLiteral("STOP"),
                           zero + product + QStringLiteral(" объём_продукта_[литров]")};
    EXPECT_EQ(events, want);
}

TEST_F(TwinRunTest, BoilerNeverCoolsWhileBoiling)
{
    const auto &samples = s_twin->samples();
    double last = -1;
    int boilingTicks = 0;
    for (const auto &s : samples) {
        if (!s.boiling || s.heater1 != 1)
            continue;
        EXPECT_GE(s.measured, last) << "tick " << s.tick;
        last = s.measured;
        ++boilingTicks;
    }
    EXPECT_GT(boilingTicks, 1000);
    EXPECT_GT(last, 98.5);
}

TEST_F(TwinRunTest, EthanolIsConserved)
{
    const auto t = s_twin->bus().truth();
    EXPECT_NEAR(t.chargeEthanolL, 2.0, 1e-9);
    EXPECT_NEAR(t.leftEthanolL + t.outEthanolL, t.chargeEthanolL, 1e-3 * t.chargeEthanolL);
    EXPECT_NEAR(t.leftL * t.leftStrength / 100 + t.outL * t.outStrength / 100, t.chargeEthanolL,
                1e-3 * t.chargeEthanolL);
}

// The program's estimate of what was taken off against what was: the
// ground truth in litres at the program's target strength.
TEST_F(TwinRunTest, EstimateOfTheSpiritTakenOff)
{
    const auto t = s_twin->bus().truth();
    const double truth96 = t.outEthanolL / 0.963;
    const auto spiritOut = Numbers::parseRegional(s_twin->view().text(ControlView::Box::SpiritTaken));
    ASSERT_TRUE(spiritOut.has_value()) << s_twin->view().text(ControlView::Box::SpiritTaken).toStdString();
    const double gap = (*spiritOut - truth96) / truth96;
    std::printf("twin: %lld ticks, %.2f model hours; heads asked at tick %lld, body from tick %lld\n",
                static_cast<long long>(s_twin->history().tickCount()), t.modelSeconds / 3600,
                static_cast<long long>(s_twin->questions()[5].first),
                static_cast<long long>(s_twin->bodyAtTick()));
    std::printf(
        "twin: taken off %.3f l at %.1f %% (%.3f l ethanol = %.3f l at 96.3 %%); left %.2f l at %.2f %%\n",
        t.outL, t.outStrength, t.outEthanolL, truth96, t.leftL, t.leftStrength);
    std::printf("twin: program SpiritTotal %s, SpiritLeft %s, SpiritOut %s (%+.1f %% against the truth), "
                "by temperature %s %%\n",
                qPrintable(s_twin->view().text(ControlView::Box::Spirit)),
                qPrintable(s_twin->view().text(ControlView::Box::SpiritLeft)),
                qPrintable(s_twin->view().text(ControlView::Box::SpiritTaken)), gap * 100,
                qPrintable(s_twin->view().text(ControlView::Box::StrengthByTemperature)));
    EXPECT_LE(std::abs(gap), 0.10);
}
} // namespace
