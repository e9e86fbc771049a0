/*
 * Checks a multi-digit number display by reading back which filmstrip frame is painted at each
 * digit's place. Frame n of the strip stands for digit n, so the frames read from left to right
 * spell the number shown. The tests cover cutting to whole numbers, limiting at both ends of the
 * range and the cap on the digit count.
 */
#include "tests/gui/GuiTestWindow.h"

#include "gui/CSpecialDigit.h"

namespace {

constexpr int kDigitWidth = 10;
constexpr int kDigitHeight = 16;

class SpecialDigitTest : public GuiWindowTest {
protected:
    CSpecialDigit* makeDigits(int32_t value, int32_t count)
    {
        // Places are 12 apart for digits 10 wide, leaving a gap of 2. There are nine, so that a
        // count above the limit of seven still has coordinates to read.
        const int32_t xs[] = {50, 62, 74, 86, 98, 110, 122, 134, 146};
        const int32_t ys[] = {40, 40, 40, 40, 40, 40, 40, 40, 40};
        return add(new CSpecialDigit(CRectangle(50, 40, 160, 56), &listener, 1, value, count, xs, ys, kDigitWidth,
                                     kDigitHeight, filmstrip(kDigitWidth, kDigitHeight, 10)));
    }
    std::vector<int> shownDigits(int count)
    {
        std::vector<int> digits;
        // Samples the centre of each digit, x = 55, 67, 79 and so on, at y = 48. The formula has
        // to stay in step with the coordinates in makeDigits.
        for (int i = 0; i < count; ++i)
            digits.push_back(frameAt(50 + 12 * i + kDigitWidth / 2, 40 + kDigitHeight / 2));
        return digits;
    }
};

TEST_F(SpecialDigitTest, DigitsShowTheNumberMostSignificantFirst)
{
    CSpecialDigit* digits = makeDigits(42, 3);
    EXPECT_EQ(digits->highest(), 999.0f);
    refresh();
    EXPECT_EQ(shownDigits(3), (std::vector<int>{0, 4, 2}));
    digits->assignValue(907.6f); // the integer part
    refresh();
    EXPECT_EQ(shownDigits(3), (std::vector<int>{9, 0, 7}));
}

TEST_F(SpecialDigitTest, NumbersOutsideTheRangeShowItsEnds)
{
    // Too large a number shows 999 and does not lose its leading digit, which would give 234.
    CSpecialDigit* digits = makeDigits(1234, 3);
    refresh();
    EXPECT_EQ(shownDigits(3), (std::vector<int>{9, 9, 9}));
    digits->assignValue(-5.0f);
    refresh();
    EXPECT_EQ(shownDigits(3), (std::vector<int>{0, 0, 0}));
}

TEST_F(SpecialDigitTest, AtMostSevenDigits)
{
    CSpecialDigit* digits = makeDigits(1234567, 9);
    EXPECT_EQ(digits->digitCount(), 7);
    // Seven nines are below 2^24 = 16777216, so a float holds this limit and the whole numbers
    // under it exactly.
    EXPECT_EQ(digits->highest(), 9999999.0f);
    refresh();
    EXPECT_EQ(shownDigits(7), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(pixel(50 + 12 * 7 + 5, 48), kBackdrop); // nothing at the eighth place
}

TEST_F(SpecialDigitTest, NormalisedValueIsLimitedToTheUnitRange)
{
    CSpecialDigit* digits = makeDigits(0, 2);
    const struct {
        float value;
        float normalised;
    } cases[] = {{0.0f, 0.0f}, {99.0f, 1.0f}, {33.0f, 33.0f / 99.0f}, {150.0f, 1.0f}, {-3.0f, 0.0f}};
    for (const auto& c : cases) {
        digits->assignValue(c.value);
        EXPECT_FLOAT_EQ(digits->normalisedValue(), c.normalised) << c.value;
    }
}

} // namespace
