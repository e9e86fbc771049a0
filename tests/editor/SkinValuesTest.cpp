/*
 * Pins what the skin attribute scanners return for good, odd and unreadable text. Most tests walk
 * a table of inputs with their expected results and stream the input into each expectation, so a
 * failure names its row. The integer and colour tests preset the output to a value that no row
 * expects, which shows whether a refused text left it alone. The tests share no state and can run
 * in any order.
 */
#include "editor/SkinValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(SkinValues, IntegersReadAsTheDecimalScanDoes)
{
    struct Case {
        const char* text;
        bool readable;
        int32_t value;
    };
    // Leading whitespace and one sign are accepted, then digits count up to the first other
    // character: "0x1F" gives 0 because the scan stops at the x. Values outside 32 bits clamp to
    // the nearer limit. The lowest value is written as -2147483647 - 1 because 2147483648 does not
    // fit an int.
    const Case cases[] = {
        {"42", true, 42},
        {" \t\n-7px", true, -7},
        {"+3", true, 3},
        {"12,34", true, 12},
        {"0x1F", true, 0},
        {"2147483647", true, 2147483647},
        {"99999999999", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"-99999999999999999999", true, -2147483647 - 1},
        {"", false, 0},
        {"abc", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"- 1", false, 0},
    };
    for (const Case& c : cases) {
        // No row expects -555, so a scanner that writes to its output before refusing the text is
        // noticed.
        int32_t value = -555;
        EXPECT_EQ(scanSkinInteger(c.text, value), c.readable) << c.text;
        EXPECT_EQ(value, c.readable ? c.value : -555) << c.text;
    }
    int32_t untouched = 9;
    EXPECT_FALSE(scanSkinInteger(nullptr, untouched));
}

TEST(SkinValues, NumbersReadAsTheFloatingPointScanDoes)
{
    struct Case {
        const char* text;
        bool readable;
        float value;
    };
    const Case cases[] = {
        {"0.565", true, 0.565f}, {"  1.0", true, 1.0f}, {"+0.25x", true, 0.25f},
        {"-2", true, -2.0f},     {".5", true, 0.5f},    {"1e-1", true, 0.1f},
        {"abc", false, 0.0f},    {"", false, 0.0f},     {"+-1", false, 0.0f},
    };
    for (const Case& c : cases) {
        float value = -1.0f;
        EXPECT_EQ(scanSkinNumber(c.text, value), c.readable) << c.text;
        // What a refused text leaves in the output is not fixed here, unlike for integers.
        if (c.readable) {
            EXPECT_FLOAT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(SkinValues, RectanglesAreXYWidthHeight)
{
    struct Case {
        const char* text;
        CRectangle expected;
    };
    // The text gives a width and height, the expected rectangle its far edges: 186 + 45 = 231 and
    // 163 + 12 = 175. Fields the scan does not reach count 0, so "1,2,x,4" has no extent.
    const Case cases[] = {
        {"186, 163,45,12", CRectangle(186, 163, 231, 175)},
        {"10,20", CRectangle(10, 20, 10, 20)},
        {"711,155,40,39", CRectangle(711, 155, 751, 194)},
        {"-5,-6,10,10", CRectangle(-5, -6, 5, 4)},
        // A comma must follow a number directly; the scan stops where it does not.
        {"1 ,2,3,4", CRectangle(1, 0, 1, 0)},
        {"1,2,x,4", CRectangle(1, 2, 1, 2)},
        {"", CRectangle()},
        {"junk", CRectangle()},
        // Sums beyond 32 bits saturate, so the extents stay what they can be.
        {"2147483647,0,1,1", CRectangle(2147483647, 0, 2147483647, 1)},
        {"-2147483648,0,-1,1", CRectangle(-2147483647 - 1, 0, -2147483647 - 1, 1)},
    };
    for (const Case& c : cases) {
        const CRectangle r = scanSkinRectangle(c.text);
        EXPECT_EQ(r, c.expected) << c.text;
        // In the saturated rows both edges meet at the limit, so the extent is 0 and not the 1 or
        // -1 of the text.
        EXPECT_EQ(r.extentX(), c.expected.right - c.expected.left) << c.text;
    }
    EXPECT_EQ(scanSkinRectangle(nullptr), CRectangle());
}

TEST(SkinValues, PointsAreTwoIntegersWithMissingOnesZero)
{
    EXPECT_EQ(scanSkinPoint("74,15"), CPosition(74, 15));
    EXPECT_EQ(scanSkinPoint(" 3, -4"), CPosition(3, -4));
    EXPECT_EQ(scanSkinPoint("5"), CPosition(5, 0));
    // The scan ends at the x and does not go on to the 5 behind the comma.
    EXPECT_EQ(scanSkinPoint("x,5"), CPosition(0, 0));
}

TEST(SkinValues, ColoursAreHexTriplesOrOneOfSevenNames)
{
    struct Case {
        const char* text;
        bool isColour;
        CColor expected;
    };
    // Six digits are the minimum and further ones are ignored, so "#12345678" reads as 12, 34, 56
    // with alpha still 255. Names must match in case and spelling.
    const Case cases[] = {
        {"#989898", true, CColor(152, 152, 152, 255)},
        {"#FF00ff", true, CColor(255, 0, 255, 255)},
        {"#12345678", true, CColor(0x12, 0x34, 0x56, 255)},
        // A pair that cannot be read counts 0, and so does everything after it.
        {"#98zz98", true, CColor(0x98, 0, 0, 255)},
        {"#98", false, CColor()},
        {"#12345", false, CColor()},
        {"black", true, CColor(0, 0, 0, 255)},
        {"white", true, CColor(255, 255, 255, 255)},
        {"gray", true, CColor(127, 127, 127, 255)},
        {"red", true, CColor(255, 0, 0, 255)},
        {"green", true, CColor(0, 255, 0, 255)},
        {"yellow", true, CColor(255, 255, 0, 255)},
        {"magenta", true, CColor(255, 0, 255, 255)},
        {"blue", false, CColor()},
        {"cyan", false, CColor()},
        {"grey", false, CColor()},
        {"Magenta", false, CColor()},
        {"", false, CColor()},
    };
    for (const Case& c : cases) {
        // A refused text must leave all four components as they were.
        CColor colour(1, 2, 3, 4);
        EXPECT_EQ(scanSkinColour(c.text, colour), c.isColour) << c.text;
        EXPECT_EQ(colour, c.isColour ? c.expected : CColor(1, 2, 3, 4)) << c.text;
    }
}

TEST(SkinValues, FlagsAreCaseSensitiveSubstrings)
{
    EXPECT_FALSE(skinFlagHolds("onoff", "push"));
    EXPECT_TRUE(skinFlagHolds("push", "push"));
    EXPECT_TRUE(skinFlagHolds("transparent", "transparent"));
    EXPECT_TRUE(skinFlagHolds("horizontal transparent", "horizontal"));
    // The flag is found inside a longer run of letters, so no separator is needed between flags.
    EXPECT_TRUE(skinFlagHolds("transparenthorizontal", "horizontal"));
    EXPECT_FALSE(skinFlagHolds("Transparent", "transparent"));
    EXPECT_FALSE(skinFlagHolds(nullptr, "push"));
}

TEST(SkinValues, ElementNamesGiveTheirKinds)
{
    // The position in this array is the expected kind number, so the order must follow the
    // numbering of the kinds.
    const char* const names[] = {"resources", "bitmap", "font", "variant", "view",   "template", "control",
                                 "switch",    "text",   "edit", "knob",    "slider", "vumeter"};
    for (int32_t kind = 0; kind < 13; ++kind) {
        EXPECT_EQ(skinKindOfElement(names[kind]), kind) << names[kind];
    }
    // Neither a beginning of a name, a longer word nor another case may match.
    for (const char* other : {"skin", "Knob", "knobs", "", "vu"}) {
        EXPECT_EQ(skinKindOfElement(other), kSkinOther) << other;
    }
}

TEST(SkinValues, FontNamesGiveStandardFontIndices)
{
    // Position is again the expected result, here the font index from 0 to 7.
    const char* const names[] = {"System",      "NormalVeryBig", "NormalBig",       "Normal",
                                 "NormalSmall", "NormalSmaller", "NormalVerySmall", "Symbol"};
    for (int32_t index = 0; index < 8; ++index) {
        EXPECT_EQ(skinFontIndex(names[index]), index) << names[index];
    }
    EXPECT_EQ(skinFontIndex("Arial"), -1);
    EXPECT_EQ(skinFontIndex("normal"), -1);
    EXPECT_EQ(skinFontIndex(nullptr), -1);
}
