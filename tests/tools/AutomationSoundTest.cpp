// The measures of `orvhost validate --automation --sound`, checked on signals whose answers are
// known: a gap is seen as deep as it is, chatter at 7 to 13 Hz stands out from a steady level and
// from slower or faster changes, a ramp and a program change are held to what the room itself
// plays on their way, and a sparse train of echoes gets a window wide enough for it.

#include "tools/orvhost/AutomationSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr std::size_t kWindow = 220; // 5 ms at 44.1 kHz, rounded down as the checks round it

std::size_t frames(double seconds)
{
    return static_cast<std::size_t>(seconds * kRate);
}

// Two channels of a 1 kHz tone at `amplitude`, for `seconds`, with `shape` applied per sample.
template <class Shape>
std::vector<std::vector<float>> tone(double seconds, double amplitude, Shape shape)
{
    std::vector<std::vector<float>> out(2, std::vector<float>(frames(seconds)));
    for (std::size_t i = 0; i < out[0].size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto x = static_cast<float>(amplitude * shape(t) * std::sin(2.0 * std::numbers::pi * 1000.0 * t));
        out[0][i] = x;
        out[1][i] = x;
    }
    return out;
}

double steady(double)
{
    return 1.0;
}

TEST(AutomationSound, WindowLevelsAreTheRmsOfEachWholeWindowWithSilenceAtTheFloor)
{
    // A 1 kHz tone at amplitude 1 is -3.01 dBFS RMS; 220 frames hold whole periods only nearly.
    auto signal = tone(0.1, 1.0, steady);
    for (std::size_t i = frames(0.05); i < frames(0.06); ++i)
        signal[0][i] = signal[1][i] = 0.0f;
    const std::vector<double> levels = windowLevelsDb(signal, 0, frames(0.1), kWindow);
    ASSERT_EQ(levels.size(), frames(0.1) / kWindow) << "whole windows only";
    EXPECT_NEAR(levels.front(), -3.01, 0.1);
    const std::size_t silentWindow = frames(0.051) / kWindow + 1;
    EXPECT_EQ(levels[silentWindow], -200.0);
    EXPECT_NEAR(spanLevelDb(signal, 0, frames(0.05)), -3.01, 0.05);
    EXPECT_EQ(spanLevelDb({}, 0, 10), -400.0);
}

TEST(AutomationSound, TheDeepestDropIsAsDeepAsTheGapBelowTheReference)
{
    struct Case {
        const char* name;
        double gapSeconds; // length of the dip, from 0.5 s
        double dipGain;    // the level in it
        double expectedDb, toleranceDb;
    };
    const Case cases[] = {
        {"steady", 0.0, 1.0, 0.0, 0.1},
        {"a 20 ms dip to -10 dB", 0.02, std::pow(10.0, -0.5), 10.0, 0.2},
        {"a 20 ms dip to -30 dB", 0.02, std::pow(10.0, -1.5), 30.0, 0.3},
        {"a 25 ms dropout to silence", 0.025, 0.0, 200.0 - 3.01, 0.1},
        {"a 2 ms click of silence", 0.002, 0.0, 2.2, 0.3}, // within one window: 3 of its 5 ms are heard
    };
    for (const Case& c : cases) {
        const auto signal =
            tone(1.0, 1.0, [&](double t) { return t >= 0.5 && t < 0.5 + c.gapSeconds ? c.dipGain : 1.0; });
        const double drop = deepestDropDb(windowLevelsDb(signal, 0, signal[0].size(), kWindow), -3.01);
        EXPECT_NEAR(drop, c.expectedDb, c.toleranceDb) << c.name;
    }
    EXPECT_EQ(deepestDropDb({}, 0.0), 0.0);
}

TEST(AutomationSound, ChatterAtSevenToThirteenHertzStandsOutFromSteadyAndFromOtherRates)
{
    // The level moved by a sinusoid of `depthDb` dB at `hz`, over 2 s.
    auto modulated = [](double hz, double depthDb) {
        return tone(2.0, 0.5, [=](double t) {
            return std::pow(10.0, depthDb * std::sin(2.0 * std::numbers::pi * hz * t) / 20.0);
        });
    };
    struct Case {
        const char* name;
        double hz, depthDb;
        double minDb, maxDb;
    };
    // A sinusoid of A dB swings by A / sqrt(2) RMS in its band: 3 dB gives 2.1 dB.
    const Case cases[] = {
        {"steady", 10.0, 0.0, 0.0, 0.01},
        {"3 dB at 9.3 Hz", 9.3, 3.0, 1.9, 2.3},
        {"6 dB at 12 Hz", 12.0, 6.0, 3.9, 4.6},
        {"3 dB at 3 Hz, slower", 3.0, 3.0, 0.0, 0.1},
        {"3 dB at 25 Hz, faster", 25.0, 3.0, 0.0, 0.1},
    };
    const double seconds = static_cast<double>(kWindow) / kRate;
    for (const Case& c : cases) {
        const auto signal = modulated(c.hz, c.depthDb);
        const double db = levelModulationDb(windowLevelsDb(signal, 0, signal[0].size(), kWindow), seconds);
        EXPECT_GE(db, c.minDb) << c.name;
        EXPECT_LE(db, c.maxDb) << c.name;
    }
}

TEST(AutomationSound, RampChatterIsTheSwingAboveTheStaticEndsNotARatioToTheirStillness)
{
    // A chord through a time-invariant reverb is periodic at its beat rates, so the static
    // renders' 7-13 Hz swing is next to nothing; a ramp between two levels, or a small wobble,
    // must not read as chatter against it, while dropouts ten times a second must.
    const double seconds = static_cast<double>(kWindow) / kRate;
    auto levels = [](double (*gain)(double)) {
        const auto signal = tone(2.0, 0.5, gain);
        return windowLevelsDb(signal, 0, signal[0].size(), kWindow);
    };
    auto wobble = [](double t) { return std::pow(10.0, 3.0 * std::sin(2.0 * std::numbers::pi * 10.0 * t) / 20.0); };
    struct Case {
        const char* name;
        double (*ramp)(double);
        double (*from)(double);
        double (*to)(double);
        bool chatters;
    };
    const Case cases[] = {
        {"the level moves 3 dB in a straight line between steady ends",
         [](double t) { return std::pow(10.0, 3.0 * t / 2.0 / 20.0); }, steady,
         [](double) { return std::pow(10.0, 3.0 / 20.0); }, false},
        {"a 0.4 dB wobble at 10 Hz over a steady end",
         [](double t) { return std::pow(10.0, 0.4 * std::sin(2.0 * std::numbers::pi * 10.0 * t) / 20.0); }, steady,
         steady, false},
        {"a modulated program: the ramp swings as its modulated end does", wobble, steady, wobble, false},
        {"3 dB at 10 Hz over steady ends", wobble, steady, steady, true},
        {"20 ms dropouts ten times a second", [](double t) { return std::fmod(t, 0.1) < 0.02 ? 0.0 : 1.0; }, steady,
         steady, true},
    };
    for (const Case& c : cases) {
        const double figure = rampChatterDb(levels(c.ramp), levels(c.from), levels(c.to), seconds);
        if (c.chatters)
            EXPECT_GT(figure, 1.0) << c.name;
        else
            EXPECT_LE(figure, 1.0) << c.name;
    }
}

TEST(AutomationSound, ARampIsHeldToTheQuietestRenderOnItsWayNotOnlyToItsEnds)
{
    // A steady tone whose level, as the ramp passes a setting where the chord falls into the
    // room's notches, sinks by 12 dB for 0.4 s: the render held at that setting is as quiet, so it
    // is the room and not a gap. A 20 ms dropout to silence is a gap whatever is held.
    auto levels = [](double (*gain)(double)) {
        const auto signal = tone(2.0, 0.5, gain);
        return windowLevelsDb(signal, 0, signal[0].size(), kWindow);
    };
    const auto notch = [](double t) { return t >= 0.8 && t < 1.2 ? std::pow(10.0, -12.0 / 20.0) : 1.0; };
    const auto quietHeld = [](double) { return std::pow(10.0, -12.0 / 20.0); };
    const auto dropout = [](double t) { return t >= 1.0 && t < 1.02 ? 0.0 : 1.0; };
    struct Case {
        const char* name;
        double (*ramp)(double);
        bool withQuietHeld; // the render held between the ends is the quiet one
        double minDb, maxDb;
    };
    const Case cases[] = {
        {"a notch on the way, held between the ends", notch, true, -0.2, 0.2},
        {"the same notch against the ends alone", notch, false, 11.8, 12.2},
        {"a dropout, with the quiet render held", dropout, true, 150.0, 200.0},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<double>> held = {levels(steady), levels(steady)};
        if (c.withQuietHeld)
            held.push_back(levels(quietHeld));
        const double figure = rampGapDb(levels(c.ramp), held);
        EXPECT_GE(figure, c.minDb) << c.name;
        EXPECT_LE(figure, c.maxDb) << c.name;
    }
}

TEST(AutomationSound, AProgramChangeIsHeldToTheTailThroughTheNewProgramsSharedStages)
{
    // A tail falling 40 dB a second (8 dB in the 200 ms measured). The new program's shorter
    // pre-delay plays it from 125 ms further on, a step of 5 dB at the change: the old tail goes on
    // through the new shared stages, which the render through them shows. A tail cleared for 30 ms
    // at the change is a gap.
    const std::size_t change = frames(0.5), end = change + frames(0.2);
    auto tail = [](double stepDb, double gapSeconds, bool stepBefore) {
        std::vector<std::vector<float>> out(2, std::vector<float>(frames(1.0)));
        uint32_t state = 7u;
        for (std::size_t i = 0; i < out[0].size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            state = state * 1664525u + 1013904223u;
            const double noise = static_cast<double>(static_cast<int32_t>(state)) / 2147483648.0;
            const bool after = t >= 0.5;
            double db = -40.0 * t - ((after || stepBefore) ? stepDb : 0.0);
            const double gain = after && t < 0.5 + gapSeconds ? 0.0 : std::pow(10.0, db / 20.0);
            out[0][i] = out[1][i] = static_cast<float>(0.5 * noise * gain);
        }
        return out;
    };
    struct Case {
        const char* name;
        double stepDb, gapSeconds;
        bool fails;
    };
    const Case cases[] = {
        {"a 5 dB step where the shorter pre-delay takes over", 5.0, 0.0, false},
        {"a 30 ms gap", 0.0, 0.03, true},
        {"a 5 dB step and a 30 ms gap", 5.0, 0.03, true},
    };
    for (const Case& c : cases) {
        const ProgramChangeDrop figure = programChangeDrop(tail(c.stepDb, c.gapSeconds, false),
                                                           tail(c.stepDb, 0.0, true), change, end, 0.05, 10.0, kRate);
        ASSERT_EQ(figure.window, kWindow) << c.name;
        EXPECT_EQ(figure.dropDb > 10.0, c.fails) << c.name << ": " << figure.dropDb << " dB";
        EXPECT_EQ(figure.silent, c.gapSeconds > 0.0) << c.name;
    }
}

TEST(AutomationSound, SparseEchoesAreMeasuredOverAWindowWideEnoughForThem)
{
    // Echoes of 2 ms every `spacing` seconds, at a level whose mean over the train is the
    // reference: 5 ms windows fall into the silence between sparse echoes, wider ones do not.
    auto train = [](double spacing) {
        return tone(1.0, 1.0, [=](double t) { return std::fmod(t, spacing) < 0.002 ? 1.0 : 0.0; });
    };
    struct Case {
        const char* name;
        double spacingSeconds;
        std::size_t expectedWindow; // 0: none up to 80 ms
    };
    const Case cases[] = {
        {"dense: an echo every 3 ms", 0.003, 220},
        {"an echo every 8 ms", 0.008, 440},
        {"an echo every 30 ms", 0.03, 1760},
        {"an echo every 150 ms", 0.15, 0},
    };
    for (const Case& c : cases) {
        const auto signal = train(c.spacingSeconds);
        const double reference = spanLevelDb(signal, 0, signal[0].size());
        EXPECT_EQ(windowForSparseEchoes(signal, 0, signal[0].size(), reference, 10.0, kRate), c.expectedWindow)
            << c.name;
    }
}

TEST(AutomationSound, PeakIsTheLargestMagnitudeInTheSpan)
{
    auto signal = tone(0.1, 0.25, steady);
    signal[1][frames(0.08)] = -0.9f;
    EXPECT_NEAR(spanPeak(signal, 0, frames(0.05)), 0.25, 1e-3);
    EXPECT_FLOAT_EQ(static_cast<float>(spanPeak(signal, 0, frames(0.1))), 0.9f);
}

} // namespace
