#include "tests/gui/GuiTestWindow.h"

#include "gui/CVuMeter.h"

namespace {

constexpr COLORREF kLit = RGB(0, 230, 0);
constexpr COLORREF kUnlit = RGB(0, 50, 0);

class VuMeterTest : public GuiWindowTest {
protected:
    CVuMeter* makeVertical(const CRectangle& place, bool ownBuffer = false)
    {
        auto* meter = new CVuMeter(place, solidBitmap(place.extentX(), place.extentY(), kLit),
                                   solidBitmap(place.extentX(), place.extentY(), kUnlit), 20, 2);
        meter->setOwnBuffer(ownBuffer);
        return add(meter);
    }
    // The first lit row from the top, relative to the meter.
    int litFrom(const CRectangle& place)
    {
        const CRectangle column(place.left + 5, place.top, place.left + 6, place.bottom);
        const std::vector<COLORREF> values = pixels(column);
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] == kLit)
                return int(i);
        return place.extentY();
    }
};

TEST_F(VuMeterTest, VerticalMeterLightsItsLowerLedsForTheLevel)
{
    const CRectangle place(100, 36, 112, 141); // 12 x 105, as the editor's
    CVuMeter* meter = makeVertical(place);
    meter->setDrawnValue(0.0f);
    meter->assignValue(0.5f);
    refresh();
    EXPECT_EQ(litFrom(place), 52); // ten of twenty: trunc(105 x 10 / 20)
    EXPECT_EQ(pixel(place.left + 5, place.top + 51), kUnlit);
    EXPECT_EQ(pixel(place.left + 5, place.bottom - 1), kLit);
}

TEST_F(VuMeterTest, FallingLevelSinksByTheDecayOnEachRefresh)
{
    const CRectangle place(100, 36, 112, 141);
    CVuMeter* meter = makeVertical(place);
    meter->setDrawnValue(0.0f);
    meter->assignValue(0.5f);
    refresh();
    meter->assignValue(0.0f);
    // Lit LEDs 8, 6, 4, 2, 0: each refresh pass paints once, 0.1 lower.
    const int expectedTops[] = {63, 73, 84, 94, 105};
    for (int top : expectedTops) {
        EXPECT_TRUE(meter->needsRedraw());
        refresh();
        EXPECT_EQ(litFrom(place), top);
    }
    // Five tenths taken off in single precision leave a trace above zero: one more
    // pass, with nothing lit already, brings it down to the value.
    refresh();
    EXPECT_EQ(litFrom(place), 105);
    EXPECT_FALSE(meter->needsRedraw());
    EXPECT_EQ(meter->drawnValue(), 0.0f);
}

TEST_F(VuMeterTest, RisingLevelShowsAtOnce)
{
    const CRectangle place(100, 36, 112, 141);
    CVuMeter* meter = makeVertical(place);
    meter->setDrawnValue(0.0f);
    refresh();
    meter->assignValue(0.8f);
    refresh();
    EXPECT_EQ(litFrom(place), 21); // 16 lit: 4 unlit of 20, trunc(105 x 4 / 20)
    meter->assignValue(3.0f);      // clamped to the highest
    refresh();
    EXPECT_EQ(litFrom(place), 0);
    EXPECT_EQ(meter->currentValue(), 1.0f);
}

TEST_F(VuMeterTest, HorizontalMeterLightsFromTheLeftRoundingToWholeLeds)
{
    const CRectangle place(60, 60, 160, 70); // 100 wide: 5 pixels per LED
    auto* meter =
        add(new CVuMeter(place, solidBitmap(100, 10, kLit), solidBitmap(100, 10, kUnlit), 20, kVuMeterHorizontal));
    const struct {
        float value;
        int lit;
    } cases[] = {{0.52f, 10}, {0.53f, 11}, {0.0f, 0}, {1.0f, 20}};
    for (const auto& c : cases) {
        meter->setDrawnValue(0.0f);
        meter->assignValue(c.value);
        meter->markForRedraw(true);
        refresh();
        EXPECT_EQ(countPixels(CRectangle(place.left, place.top + 5, place.right, place.top + 6), kLit), 5 * c.lit)
            << c.value;
        if (c.lit > 0 && c.lit < 20) {
            EXPECT_EQ(pixel(place.left, place.top + 5), kLit);
            EXPECT_EQ(pixel(place.right - 1, place.top + 5), kUnlit);
        }
    }
}

TEST_F(VuMeterTest, OwnBufferGivesTheSamePicture)
{
    const CRectangle direct(100, 36, 112, 141);
    const CRectangle buffered(130, 36, 142, 141);
    CVuMeter* first = makeVertical(direct, false);
    CVuMeter* second = makeVertical(buffered, true);
    for (CVuMeter* meter : {first, second}) {
        meter->setDrawnValue(0.0f);
        meter->assignValue(0.35f);
    }
    refresh();
    EXPECT_EQ(pixels(direct), pixels(buffered));
    EXPECT_EQ(litFrom(buffered), 68); // seven lit, thirteen unlit
}

TEST_F(VuMeterTest, NewMeterStartsAtTheLevelItIsGiven)
{
    // No flash of a full meter each time the editor opens: the first painting shows the
    // level itself, and nothing is left to sink.
    const struct {
        float level;
        int litFrom;
    } cases[] = {
        {0.0f, 105}, // nothing lit
        {0.3f, 73},  // six of twenty: trunc(105 x 14 / 20)
        {1.0f, 0},
    };
    int x = 20;
    for (const auto& row : cases) {
        const CRectangle place(x, 36, x + 12, 141);
        x += 20;
        CVuMeter* meter = makeVertical(place);
        meter->assignValue(row.level);
        refresh();
        EXPECT_EQ(litFrom(place), row.litFrom) << "level " << row.level;
        EXPECT_FALSE(meter->needsRedraw()) << "level " << row.level;
    }
}

} // namespace
