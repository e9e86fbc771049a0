// The ports' ranges and the presets' values held against the effect's own typed entry, which
// turns every port value into the stored normalised value.

#include "effect/SonavillaEffect.h"
#include "host/PluginEntry.h"
#include "lv2/HostedEffect.h"
#include "lv2/PortTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// A failed creation is passed on as null rather than dereferenced.
EffectRecord* createEffect(HostCallback host)
{
    EffectBase* effect = createPluginEffect(host);
    return effect != nullptr ? effect->effectRecord() : nullptr;
}

TEST(PortConversion, EachRangeSpansTheWholeNormalisedRange)
{
    const ConversionOracle oracle(&createEffect);
    for (int i = 0; i < lv2port::kParameterPorts; ++i) {
        const lv2port::Parameter& port = lv2port::kParameters[i];
        SCOPED_TRACE(port.symbol);
        EXPECT_EQ(oracle.typed(i, port.minimum), 0.0f);
        // The low end must be exact, but the top gets a tolerance because rounding can leave typed
        // entry one float short of 1.
        EXPECT_NEAR(oracle.typed(i, port.maximum), 1.0f, 1e-6f);
        // Just inside the ends the value moves off them: no part of a range is dead.
        const float span = port.maximum - port.minimum;
        // The probes sit one percent inside each end: for a range of 20 to 250 at 22.3 and 247.7.
        EXPECT_GT(oracle.typed(i, port.minimum + span * 0.01f), 0.0f);
        EXPECT_LT(oracle.typed(i, port.maximum - span * 0.01f), 1.0f);
    }
}

// Typed entry cannot reach every float: Room Size's (x - 20) x 0.0043478259 gives 0.99999994 at
// 250, never 1. Where no port value types back exactly, the nearest comes as near as any float.
TEST(PortConversion, EveryFactoryValueHasANearestPortValueThatNoNeighbourBeats)
{
    HostedEffect effect(&createEffect, 48000.0, 2);
    const ConversionOracle oracle(&createEffect);
    ASSERT_TRUE(effect.valid());
    int exact = 0;
    int values = 0;
    for (int p = 0; p < effect.effectRecord()->programCount; ++p) {
        // Loads the program's values into the effect, so the normalisedValue calls below read this
        // program's factory values. The oracle is a separate object and does the conversions
        // without changing them.
        effect.dispatch(opSelectProgram, 0, p);
        for (int i = 0; i < lv2port::kParameterPorts; ++i) {
            const lv2port::Parameter& port = lv2port::kParameters[i];
            const float v = effect.normalisedValue(i);
            const float chosen = oracle.nearestPortValue(i, v);
            // The miss is measured in normalised units, after the chosen port value has been typed
            // back.
            const float miss = std::fabs(oracle.typed(i, chosen) - v);
            ++values;
            exact += miss == 0.0f ? 1 : 0;
            SCOPED_TRACE("program " + std::to_string(p) + " " + port.symbol);
            EXPECT_GE(chosen, port.minimum);
            EXPECT_LE(chosen, port.maximum);
            // Floats just below 1 lie about 6e-8 apart, so near the top this allows a miss of one
            // step but not two.
            EXPECT_LE(miss, 1e-7f);
            // Tries the very next float on each side. A tie is allowed, since several port values
            // can type to the same normalised value.
            for (const float neighbour : {std::nextafter(chosen, -INFINITY), std::nextafter(chosen, INFINITY)}) {
                // At an end of the range one neighbour falls outside it and is no candidate.
                if (neighbour >= port.minimum && neighbour <= port.maximum) {
                    EXPECT_GE(std::fabs(oracle.typed(i, neighbour) - v), miss) << neighbour;
                }
            }
        }
    }
    // For information only: the count of exact values is printed, not tested.
    std::printf("%d of %d factory values have a port value that types back exactly\n", exact, values);
}

// A host shows a port's number as it stands: the defaults and the presets' values are the
// roundest numbers whose typed entry shows the program's own value text, and one significant
// digit fewer would show another.
TEST(PortConversion, EveryFactoryValueGetsTheRoundestPortValueThatShowsItsText)
{
    HostedEffect effect(&createEffect, 48000.0, 2);
    const ConversionOracle oracle(&createEffect);
    ASSERT_TRUE(effect.valid());
    int moved = 0;
    int values = 0;
    for (int p = 0; p < effect.effectRecord()->programCount; ++p) {
        effect.dispatch(opSelectProgram, 0, p);
        for (int i = 0; i < lv2port::kParameterPorts; ++i) {
            const lv2port::Parameter& port = lv2port::kParameters[i];
            SCOPED_TRACE("program " + std::to_string(p) + " " + port.symbol);
            const float v = effect.normalisedValue(i);
            // Takes the port value from the effect's current state, so it belongs to the program
            // selected above.
            const float chosen = effect.portValueOf(i);
            const std::string text = oracle.shown(i, v);
            EXPECT_GE(chosen, port.minimum);
            EXPECT_LE(chosen, port.maximum);
            // Compares texts, not values: typing the rounder number may shift the stored value as
            // long as the display stays the same.
            EXPECT_EQ(oracle.shown(i, oracle.typed(i, chosen)), text) << chosen;
            int digits = 1;
            char number[32];
            // Finds the fewest significant digits that read back as the same float. For 2.5, one
            // digit prints 2 and fails, two print 2.5 and match. Nine digits are enough for any
            // float, so the search needs no test at 9.
            while (digits < 9) {
                std::snprintf(number, sizeof number, "%.*g", digits, static_cast<double>(chosen));
                if (std::strtof(number, nullptr) == chosen)
                    break;
                ++digits;
            }
            // Drops one digit, 2.5 becoming 2, and expects a different text. A number that already
            // has one digit cannot be shortened.
            if (digits > 1) {
                std::snprintf(number, sizeof number, "%.*g", digits - 1, static_cast<double>(chosen));
                const float rounder = std::strtof(number, nullptr);
                // Rounding can carry the number past an end of the range, where it is no valid
                // alternative.
                if (rounder >= port.minimum && rounder <= port.maximum) {
                    EXPECT_NE(oracle.shown(i, oracle.typed(i, rounder)), text) << chosen << " could be " << rounder;
                }
            }
            ++values;
            // Counts the values whose stored number shifts although their text stays; this is
            // printed, not tested.
            moved += oracle.typed(i, chosen) != v ? 1 : 0;
        }
    }
    std::printf("%d of %d factory values move when their rounder port value is typed\n", moved, values);
}

// The why text goes into the failure trace, so it should explain the expected result by itself.
struct TypedCase {
    const char* symbol;
    float portValue;
    float expected; // normalised; NaN: the value the parameter had is kept
    const char* why;
};

// NaN serves as a marker because it is never a valid expected value. It compares unequal even to
// itself, so it has to be tested with std::isnan.
constexpr float kKept = std::numeric_limits<float>::quiet_NaN();

// The expected numbers are what typed entry yields in float arithmetic: for room_size, (135 - 20)
// x 0.0043478259 = 0.49999998 rather than 0.5.
constexpr TypedCase kTypedCases[] = {
    {"mix", 150.0f, 1.0f, "beyond the range clamps to its end, as typed entry does"},
    {"mix", -20.0f, 0.0f, "below the range clamps to its start"},
    {"mix", std::numeric_limits<float>::quiet_NaN(), kKept, "not a number: the effect refuses it"},
    {"time", std::numeric_limits<float>::infinity(), kKept, "infinite: refused likewise"},
    {"time", 2.5f, 0.6075279f, "seconds, never taken as milliseconds"},
    {"time", 50.0f, 1.0f, "50 s is beyond the longest time"},
    {"room_size", 135.0f, 0.49999998f, "the value text's 20..250 line"},
    {"lowshelf_freq", -3.0f, 0.0f, "below the port's range: the low end is stored"},
    {"surround_rotate", 100.0f, 1.0f, "the enumeration's on"},
    {"surround_rotate", 1.0f, 0.01f, "a percentage: 1 is not yet on"},
    {"hold", 1.0f, 1.0f, "a toggle takes the number itself"},
    {"surround_balance", 0.0f, 0.0f, "all to the rear"},
    {"surround_balance", 50.0f, 0.5f, "the port's middle is the centre the text marks"},
    {"surround_distance", 75.0f, 0.75f, "the port's 0..100 against the text's -100..100"},
};

TEST(PortConversion, PortValuesFollowTheEffectsTypedEntry)
{
    for (const TypedCase& c : kTypedCases) {
        SCOPED_TRACE(std::string(c.symbol) + ": " + c.why);
        // A new effect for each case, so no typed value carries over into the next.
        HostedEffect effect(&createEffect, 48000.0, 2);
        int index = 0;
        // The symbol must be one of kParameters, as the search ends only on a match.
        while (std::string(lv2port::kParameters[index].symbol) != c.symbol)
            ++index;
        // Read before typing, because a refused value is expected to leave exactly this one in
        // place.
        const float before = effect.normalisedValue(index);
        effect.typePortValue(index, c.portValue);
        EXPECT_FLOAT_EQ(effect.normalisedValue(index), std::isnan(c.expected) ? before : c.expected);
    }
}

TEST(PortConversion, FourOutputsAreNegotiatedThroughTheSpeakerArrangement)
{
    HostedEffect surround(&createEffect, 48000.0, 4);
    ASSERT_TRUE(surround.valid());
    SpeakerArrangement* input = nullptr;
    SpeakerArrangement* output = nullptr;
    // The call hands back two pointers: the input's address travels in the integer argument, the
    // output's in the pointer argument. A result of 1 means both were given.
    ASSERT_EQ(surround.dispatch(opGetSpeakers, 0, reinterpret_cast<OrvWord>(&input), &output), 1);
    EXPECT_EQ(output->channelCount, 4);
    // The same query on a two-channel effect shows that the output count follows the number asked
    // for and is not fixed.
    HostedEffect stereo(&createEffect, 48000.0, 2);
    ASSERT_EQ(stereo.dispatch(opGetSpeakers, 0, reinterpret_cast<OrvWord>(&input), &output), 1);
    EXPECT_EQ(output->channelCount, 2);
}

} // namespace
