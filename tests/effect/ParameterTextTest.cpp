/*
 * Checks both directions of the parameter texts: what a user types becomes a normalised value, and
 * a stored value or an engine reading becomes the text and unit on display. normalisedFromText
 * answers whether it took the text and writes the value only then, parseSwitchText answers
 * likewise for on and off words, and formatParameterText writes into the caller's buffer. Texts
 * such as time and the gains come from ParameterReadings, while others such as mix and room size
 * come from the value passed in, so a test has to fill the one its parameter reads.
 */
#include "effect/ParamScale.h"
#include "effect/ParameterTable.h"
#include "effect/ParameterText.h"
#include "tests/support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// A typed text with its outcome. The tolerance belongs to the row because clamped ends are
// compared exactly while converted values carry float rounding.
struct EntryCase {
    int32_t index;
    const char* text;
    bool accepted;
    float expected; // only when accepted
    float tolerance;
};

// Runs the formatter on a buffer full of 'x'. A formatter that forgets its zero byte leaves x's
// behind the text, and one that writes nothing gives back 63 of them, which the test of outside
// indices relies on.
std::string textFor(int32_t index, float v, const ParameterReadings& readings = {})
{
    char text[64];
    std::memset(text, 'x', sizeof text);
    // Ends the string even if nothing is written, since the return below reads up to a zero byte.
    text[sizeof text - 1] = 0;
    formatParameterText(index, v, readings, text);
    return text;
}

} // namespace

// A time of "2.5" is 2500 ms, and ln(2500 / 100) / ln(20000 / 100) gives 0.6075. Gate amount goes
// through a square root: 25 % is 0.25, stored as 0.5. Room size is typed on its displayed range of
// 20 to 250, so 135 is (135 - 20) / 230, one half.
TEST(TypedEntry, ConvertsNumbersOnEachParameterScaleAndClamps)
{
    // A switch keeps a number as typed, so "0.7" stores 0.7 and not 1, while the words store
    // exactly 0 or 1. Index 24 lies just past the table and is refused with a number as well as
    // with a word.
    const EntryCase cases[] = {
        {kTime, "2.5", true, 0.6075279f, 1e-6f},  // a point means seconds
        {kTime, "1500", true, 0.5111151f, 1e-6f}, // large numbers are milliseconds
        {kTime, "50", true, 1.0f, 0.0f},          // small numbers are seconds: 50 s, clamped
        {kTime, "1,5", true, 0.5111151f, 1e-6f},  // a decimal comma: 1.5 s
        {kTime, "3000s", true, 1.0f, 0.0f},       // so does an 's': 3000 s
        {kTime, "-2.5", false, 0.0f, 0.0f},       // no time is negative: refused, not made positive
        {kRoomSize, "135", true, 0.49999998f, 3e-8f},
        {kRoomSize, "0", true, 0.0f, 0.0f},
        {kSurroundBalance, "0", true, 0.5f, 0.0f}, // typed as shown: -100..100, the centre at 0
        {kSurroundBalance, "-100", true, 0.0f, 0.0f},
        {kSurroundRotate, "100", true, 1.0f, 0.0f},
        {kLowShelfGain, "-30", true, 0.0f, 0.0f},
        {kLowShelfGain, "-6", true, 0.5f, 1e-7f},
        {kWidth, "100", true, 1.0f, 0.0f},
        {kMix, "40", true, 0.4f, 1e-7f},
        {kLowTimeMult, "-100", false, 0.0f, 0.0f},
        {kLowTimeMult, "100", true, 0.6241964f, 1e-6f},
        {kHighXOverFreq, "5000", true, 0.6084751f, 1e-6f},
        {kLowXOverFreq, "0", true, 0.0f, 0.0f},    // log of zero: the low end
        {kLowXOverFreq, "-40", false, 0.0f, 0.0f}, // no frequency is negative
        {kPreDelay, "-5", false, 0.0f, 0.0f},
        {kPreDelay, "125", true, 0.5f, 1e-6f},
        {kGateAmount, "25", true, 0.5f, 1e-6f},
        {kGateAttack, "755", true, 0.5f, 1e-6f},
        {kSeed, "500", true, 0.5f, 1e-7f},
        {kHold, "0.7", true, 0.7f, 0.0f},
        {kFullQualityInExport, "2", true, 1.0f, 0.0f},
        {kMix, "nan", false, 0.0f, 0.0f}, // not a value: the parameter keeps what it had
        {kTime, "inf", false, 0.0f, 0.0f},
        {kPreDelay, "-inf", false, 0.0f, 0.0f},
        {kRoomSize, "1e999", false, 0.0f, 0.0f}, // too large for a float: infinite, refused
        {kHold, "off", true, 0.0f, 0.0f},
        {kHold, "No", true, 0.0f, 0.0f},
        {kHold, "yes", true, 1.0f, 0.0f},
        {kHold, "TRUE", true, 1.0f, 0.0f},
        {kSurroundRotate, "off", true, 0.0f, 0.0f}, // every switch takes the words
        {kFullQualityInExport, "No", true, 0.0f, 0.0f},
        {kSurroundRotate, "yes", true, 1.0f, 0.0f},
        {kMix, "loud", false, 0.0f, 0.0f},
        {kHold, "maybe", false, 0.0f, 0.0f},
        {24, "50", false, 0.0f, 0.0f},
        {-1, "50", false, 0.0f, 0.0f},
        {24, "on", false, 0.0f, 0.0f},
    };
    for (const EntryCase& c : cases) {
        // -7 is outside 0..1, so no accepted text can produce it and an untouched value shows.
        float v = -7.0f;
        const bool accepted = normalisedFromText(c.index, c.text, v);
        ASSERT_EQ(accepted, c.accepted) << c.index << " '" << c.text << "'";
        if (c.accepted) {
            EXPECT_NEAR(v, c.expected, c.tolerance) << c.index << " '" << c.text << "'";
        } else {
            EXPECT_EQ(v, -7.0f) << "a refused text leaves the value alone";
        }
    }
}

// A recognised unit overrides the guess made from the number's size: "2 MS" stays 2 ms, where a
// bare "50" is read as 50 s. A unit of another dimension refuses the whole text, but a word that
// is no unit is dropped, so "40 loud" is 40 % while "loud" alone has no number to keep.
TEST(TypedEntry, AUnitAfterTheNumberDecidesAndAnotherDimensionIsRefused)
{
    struct UnitCase {
        int32_t index;
        const char* text;
        bool accepted;
        float expected; // only when accepted
    };
    // Time multipliers are shown in percent, so a bare "150" means a factor of 1.5, the same as
    // "1.5x"; mix refuses the x. The surround balance and distance are shown as -100..100, so
    // "-50" is (-50 + 100) / 200 = 0.25.
    const UnitCase cases[] = {
        {kTime, "289 ms", true, timeScale.toNormalised(289.0f)}, // the editor's own text typed back
        {kTime, "500ms", true, timeScale.toNormalised(500.0f)},
        {kTime, "2500 ms", true, timeScale.toNormalised(2500.0f)},
        {kTime, "2.5 s", true, timeScale.toNormalised(2500.0f)},
        {kTime, "2 sec", true, timeScale.toNormalised(2000.0f)},
        {kTime, "1.5 seconds", true, timeScale.toNormalised(1500.0f)},
        {kTime, "2,5", true, timeScale.toNormalised(2500.0f)}, // a decimal comma
        {kTime, "2 MS", true, 0.0f},                           // letter case does not matter; 2 ms is below the range
        {kTime, "5 kHz", false, 0.0f},
        {kTime, "-3", false, 0.0f},
        {kPreDelay, "0.05 s", true, preDelayScale.toNormalised(50.0f)},
        {kPreDelay, "35 ms", true, preDelayScale.toNormalised(35.0f)},
        {kPreDelay, "35", true, preDelayScale.toNormalised(35.0f)}, // without a unit, as the text shows it
        {kGateRelease, "0.2s", true, gateReleaseScale.toNormalised(200.0f)},
        {kLowShelfFreq, "1k", true, lowShelfFreqScale.toNormalised(1000.0f)},
        {kLowShelfFreq, "1 kHz", true, lowShelfFreqScale.toNormalised(1000.0f)},
        {kHighShelfFreq, "10000Hz", true, highShelfFreqScale.toNormalised(10000.0f)},
        {kHighXOverFreq, "2,2 khz", true, highXOverScale.toNormalised(2200.0f)},
        {kLowXOverFreq, "200 ms", false, 0.0f},
        {kLowTimeMult, "1.5x", true, timeMultScale.toNormalised(1.5f)}, // a factor
        {kHighTimeMult, "150 %", true, timeMultScale.toNormalised(1.5f)},
        {kHighTimeMult, "150", true, timeMultScale.toNormalised(1.5f)},
        {kHighTimeMult, "2 dB", false, 0.0f},
        {kMix, "40 %", true, 0.4f},
        {kMix, "40 percent", true, 0.4f},
        {kMix, "40 loud", true, 0.4f}, // words that are no unit are ignored
        {kMix, "50 ms", false, 0.0f},
        {kMix, "1.5x", false, 0.0f},
        {kMix, "  +40", true, 0.4f},
        {kRoomSize, "135 m3", true, 0.49999998f},
        {kRoomSize, "135 m\xC2\xB3", true, 0.49999998f},
        {kRoomSize, "135 ms", false, 0.0f},
        {kLowShelfGain, "-10.0dB", true, shelfGainScale.toNormalised(-10.0f)},
        {kHighShelfGain, "-6 dB", true, 0.5f},
        {kHighShelfGain, "3 %", false, 0.0f},
        {kSeed, "500 ms", false, 0.0f},
        {kGateAmount, "25 %", true, 0.5f},
        {kDiffusion, "50 Hz", false, 0.0f}, // its text is a percentage
        {kSurroundBalance, "C", true, 0.5f},
        {kSurroundBalance, "<C>", true, 0.5f},
        {kSurroundDistance, "centre", true, 0.5f},
        {kSurroundDistance, "-50", true, 0.25f},
        {kSurroundDistance, "50", true, 0.75f},
        {kSurroundBalance, "150", true, 1.0f},
        {kSurroundBalance, "left", false, 0.0f},
        {kMix, "C", false, 0.0f},
        {kHold, "-1", false, 0.0f},
    };
    for (const UnitCase& c : cases) {
        float v = -7.0f;
        const bool accepted = normalisedFromText(c.index, c.text, v);
        ASSERT_EQ(accepted, c.accepted) << c.index << " '" << c.text << "'";
        if (c.accepted) {
            // Where the expected value comes from toNormalised it lies on the same curve, so the
            // tolerance has to cover float rounding and no more.
            EXPECT_NEAR(v, c.expected, 2e-7f) << c.index << " '" << c.text << "'";
        } else {
            EXPECT_EQ(v, -7.0f) << "a refused text leaves the value alone";
        }
    }
}

TEST(TypedEntry, ADecimalCommaLocaleReadsPointsAndCommasAlike)
{
    // A host may set a locale with a decimal comma; what a user types must not change with it.
    const char* chosen = useDecimalCommaLocale();
    if (!chosen)
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    float point = -1.0f;
    float comma = -1.0f;
    bool switchOn = false;
    // Under such a locale the C library's own number reading stops at the point and takes "2.5" as
    // 2, so the parser cannot lean on it unaided.
    const bool readPoint = normalisedFromText(kTime, "2.5", point);
    const bool readComma = normalisedFromText(kTime, "2,5", comma);
    const bool readSwitch = parseSwitchText("0.7", switchOn);
    // Put back before the first assertion: a failed ASSERT returns at once and would leave the
    // comma locale to the tests that follow. The readings are therefore collected first and judged
    // afterwards.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(readPoint && readComma && readSwitch) << chosen;
    EXPECT_EQ(point, timeScale.toNormalised(2500.0f)) << chosen;
    EXPECT_EQ(comma, point) << chosen;
    EXPECT_TRUE(switchOn) << chosen;
}

// Words starting with n or y count by their first letter, so "Nonsense" is off and "Yikes" is on.
// "on" has to stand as a whole word, which is why "onward" is refused, though blanks may trail as
// in "off  ". Numbers switch at 0.5.
TEST(TypedEntry, ParseSwitchTextReadsWordsLettersAndNumbers)
{
    struct {
        const char* text;
        bool accepted;
        bool on;
    } cases[] = {
        {"n", true, false},   {"Nonsense", true, false}, {"y", true, true},      {"Yikes", true, true},
        {"on", true, true},   {"ON", true, true},        {"True", true, true},   {"off", true, false},
        {"oFF", true, false}, {"false", true, false},    {"0.5", true, true},    {"0.49", true, false},
        {"3", true, true},    {"onward", false, false},  {"off  ", true, false}, {"", false, false},
        {"x1", false, false},
    };
    for (const auto& c : cases) {
        // Starts at the opposite of the expected answer, so a parser that accepts without writing
        // fails.
        bool on = !c.on;
        EXPECT_EQ(parseSwitchText(c.text, on), c.accepted) << "'" << c.text << "'";
        if (c.accepted) {
            EXPECT_EQ(on, c.on) << "'" << c.text << "'";
        }
    }
}

// The change follows the rounded reading: 999.4 rounds to 999 and stays in ms, while 999.5 would
// round to 1000 and is shown as 0.9995 s with two decimals, 1.00. Text and unit are made by
// separate calls and must change over at the same reading, or the display would be wrong by a
// factor of a thousand.
TEST(ValueText, TimeSwitchesFromMillisecondsToSecondsAtOneSecond)
{
    ParameterReadings r;
    r.timeMs = 999.4f;
    // The value passed is 0, which would be 100 ms; the text has to come from the reading.
    EXPECT_EQ(textFor(kTime, 0.0f, r), "999");
    EXPECT_STREQ(parameterUnit(kTime, r.timeMs), " ms");
    r.timeMs = 999.5f;
    EXPECT_EQ(textFor(kTime, 0.0f, r), "1.00");
    EXPECT_STREQ(parameterUnit(kTime, r.timeMs), " s");
    r.timeMs = 20000.0f;
    EXPECT_EQ(textFor(kTime, 0.0f, r), "20.00");
}

// Mix 0.125 is 12.5 % and shows 13, where rounding half to even would give 12. The centre mark
// follows the rounded number too: distance 0.498 is -0.4, which rounds to 0 and shows <C>, but
// 0.49 is -2.
TEST(ValueText, NormalisedTextsRoundHalfUp)
{
    struct {
        int32_t index;
        float v;
        const char* text;
    } cases[] = {
        {kMix, 0.4f, "40"},
        {kMix, 0.125f, "13"},
        {kRoomSize, 0.5f, "135"},
        {kRoomSize, 1.0f, "250"},
        {kSeed, 0.1f, "100"},
        {kPreDelay, 1.0f, "500"},
        {kSurroundBalance, 0.5f, "<C>"},
        {kSurroundBalance, 0.0f, "-100"},
        {kSurroundDistance, 1.0f, "100"},
        {kSurroundDistance, 0.498f, "<C>"},
        {kSurroundDistance, 0.49f, "-2"},
        {kSurroundRotate, 0.5f, "on"},
        {kSurroundRotate, 0.4999f, "off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textFor(c.index, c.v), c.text) << c.index << " at " << c.v;
}

TEST(ValueText, EngineReadingsAreShownInTheirUnits)
{
    ParameterReadings r;
    r.lowXOverFreq = 24.6f;
    r.lowTimeMult = 1.003f;
    r.highShelfGainDb = -10.000008f;
    r.lowShelfGainDb = 0.0f;
    r.envAmount = 0.25f;
    r.attackMs = 755.0f;
    r.hold = true;
    // Contradicts the 1.0 passed for this parameter below, which shows that the reading wins over
    // the stored value.
    r.fullQualityInExport = false;
    EXPECT_EQ(textFor(kLowXOverFreq, 0.0f, r), "25");
    EXPECT_EQ(textFor(kLowTimeMult, 0.0f, r), "100");
    EXPECT_EQ(textFor(kHighShelfGain, 0.0f, r), "-10.0");
    EXPECT_EQ(textFor(kLowShelfGain, 0.0f, r), "0.0");
    EXPECT_EQ(textFor(kGateAmount, 0.0f, r), "25");
    EXPECT_EQ(textFor(kGateAttack, 0.0f, r), "755");
    EXPECT_EQ(textFor(kHold, 0.0f, r), "on");
    EXPECT_EQ(textFor(kFullQualityInExport, 1.0f, r), "off");
}

TEST(ValueText, StoredValuesOutsideTheRangeReadAsTheEngineHearsThem)
{
    // Values are stored unclamped, but the engine plays them at the range's ends; the text
    // says what is heard, and stays as short as any reading of 0..1.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Without the clamp a seed of 1e30 would print more than thirty digits into a fixed buffer.
    // Infinity goes to the top of the range like a large number, while NaN reads as 0.
    const float inf = std::numeric_limits<float>::infinity();
    struct {
        int32_t index;
        float v;
        const char* text;
    } cases[] = {
        {kMix, 2.0f, "100"},
        {kMix, nan, "0"},
        {kMix, inf, "100"},
        {kRoomSize, 1e9f, "250"},
        {kRoomSize, -3.0f, "20"},
        {kPreDelay, 3.0f, "500"},
        {kSeed, 1e30f, "1000"},
        {kSurroundBalance, -1e30f, "-100"},
        {kSurroundDistance, 1e30f, "100"},
        {kSurroundRotate, nan, "off"},
        {kEfficiency, -0.5f, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textFor(c.index, c.v), c.text) << c.index << " at " << c.v;
}

TEST(ValueText, OutsideIndicesWriteNothing)
{
    const std::string untouched = textFor(24, 0.5f);
    // The fill survives whole: 63 characters, because the last of the 64 bytes holds the zero. A
    // caller that may pass an outside index therefore has to hand in a buffer that is already a
    // valid string.
    EXPECT_EQ(untouched, std::string(63, 'x'));
    EXPECT_EQ(textFor(-3, 0.5f), std::string(63, 'x'));
}

// The table has 24 entries, 0 to 23. Indices on both sides get fixed strings and not a null
// pointer, so a caller can print the result without checking the index first.
TEST(ParameterTable, TitlesAndUnitsOutsideTheRangeAreTheFallbacks)
{
    EXPECT_STREQ(parameterTitle(0), "Mix");
    EXPECT_STREQ(parameterTitle(23), "Full Quality In Export");
    EXPECT_STREQ(parameterTitle(24), "no name");
    EXPECT_STREQ(parameterTitle(-1), "no name");
    EXPECT_STREQ(parameterUnit(24, 0.0f), "%");
    EXPECT_STREQ(parameterUnit(-1, 0.0f), "%");
    EXPECT_STREQ(parameterUnit(kRoomSize, 0.0f), " m3");
}
