#include "tests/gui/GuiTestWindow.h"

#include "gui/COffscreenSurface.h"
#include "gui/CSlider.h"
#include "host/KeyCodeRecord.h"

namespace {

constexpr COLORREF kTrack = RGB(0, 60, 120);
constexpr COLORREF kHandle = RGB(250, 200, 0);

class SliderTest : public GuiWindowTest {
protected:
    // A horizontal slider 100 wide growing from the left, its handle 10 wide: a travel of 90.
    CSlider* makeHorizontal(const CRectangle& place)
    {
        auto* slider = add(new CSliderHorizontal(place, &listener, 12, CPosition(0, 0), place.extentX(),
                                                 solidBitmap(10, place.extentY(), kHandle),
                                                 solidBitmap(place.extentX(), place.extentY(), kTrack), CPosition(),
                                                 kSliderFromLeft));
        refresh();
        log.clear();
        return slider;
    }
    // The handle's left edge as drawn, found along the middle row.
    int handleLeft(const CRectangle& place)
    {
        const CRectangle row(place.left, place.top + place.extentY() / 2, place.right,
                             place.top + place.extentY() / 2 + 1);
        const std::vector<COLORREF> values = pixels(row);
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] == kHandle)
                return int(i);
        return -1;
    }
    int handleTop(const CRectangle& place)
    {
        const CRectangle column(place.left + place.extentX() / 2, place.top, place.left + place.extentX() / 2 + 1,
                                place.bottom);
        const std::vector<COLORREF> values = pixels(column);
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] == kHandle)
                return int(i);
        return -1;
    }
};

TEST_F(SliderTest, HandleSitsAtTheValuesShareOfTheTravel)
{
    const CRectangle place(40, 40, 140, 60);
    CSlider* slider = makeHorizontal(place);
    EXPECT_EQ(slider->travel(), 90);
    EXPECT_NE(slider->ownBuffer(), nullptr);
    // Positions are cut to whole pixels, not rounded: 0.333 x 90 = 29.97 puts the handle at 29.
    const struct {
        float value;
        int left;
    } cases[] = {{0.5f, 45}, {0.0f, 0}, {1.0f, 90}, {0.333f, 29}};
    for (const auto& c : cases) {
        slider->assignValue(c.value);
        refresh();
        EXPECT_EQ(handleLeft(place), c.left) << c.value;
        // The handle's full area, 10 x 20 = 200 pixels, must be there: fewer would mean it is
        // clipped at an end of the travel, more that the handle's earlier picture was left
        // standing.
        EXPECT_EQ(countPixels(place, kHandle), 10 * place.extentY()) << c.value;
    }
}

TEST_F(SliderTest, VerticalSliderFromTheBottomHasItsTopValueAtTheTop)
{
    const CRectangle place(200, 40, 216, 140); // 100 high, handle 10 high: travel 90
    auto* slider =
        add(new CSliderVertical(place, &listener, 12, CPosition(0, 0), place.extentY(), solidBitmap(16, 10, kHandle),
                                solidBitmap(16, 100, kTrack), CPosition(), kSliderFromBottom));
    slider->assignValue(1.0f);
    refresh();
    EXPECT_EQ(handleTop(place), 0);
    slider->assignValue(0.0f);
    refresh();
    EXPECT_EQ(handleTop(place), 90);
    slider->assignValue(0.25f);
    refresh();
    EXPECT_EQ(handleTop(place), 67); // trunc(90 x 0.75)

    // Dragging measures from the bottom too.
    drive([&] {
        moveTo(place.left + 8, place.top + 4); // the handle's middle at the top: 1.0
        press();
        moveTo(place.left + 8, place.top + 49); // 45 of 90 from the top: 0.5
        release();
    });
    EXPECT_EQ(log.distinctValues(), (std::vector<float>{1.0f, 0.5f}));
}

TEST_F(SliderTest, ClickAnywhereMovesTheHandlesMiddleToTheCursor)
{
    const CRectangle place(40, 40, 140, 60);
    CSlider* slider = makeHorizontal(place);
    drive([&] {
        moveTo(place.left + 50, place.top + 10);
        press();
        release();
    });
    EXPECT_NEAR(slider->currentValue(), 46.0f / 90.0f, 1e-6f); // (50 - (0 + 4)) / 90
    EXPECT_EQ(log.shape(), "BCE");
    EXPECT_EQ(frame->focusedView(), slider);

    // Empties the log of the first click, so that the single Begin counted below belongs to this
    // drag alone.
    log.clear();
    drive([&] {
        moveTo(place.left + 20, place.top + 10);
        press();
        moveTo(place.left + 94, place.top + 10);  // 1.0
        moveTo(place.left + 200, place.top + 10); // beyond the end: still 1.0
        moveTo(place.left - 30, place.top + 10);  // beyond the start: 0.0
        release();
    });
    // Four cursor positions follow the press, counting its own, but only three values are
    // expected: the move from 94 to 200 stays at 1.0 and adds none. The first is (20 - 4) / 90.
    const std::vector<float> values = log.distinctValues();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_NEAR(values[0], 16.0f / 90.0f, 1e-6f);
    EXPECT_EQ(values[1], 1.0f);
    EXPECT_EQ(values[2], 0.0f);
    EXPECT_EQ(log.count(GuiEvent::Begin), 1);
}

TEST_F(SliderTest, ShiftMakesDraggingTenTimesFiner)
{
    const CRectangle place(40, 40, 140, 60);
    CSlider* slider = makeHorizontal(place);
    drive([&] {
        moveTo(place.left + 13, place.top + 10); // (13 - 4) / 90 = 0.1
        press();
        // Shift goes down only after the press has set 0.1. The 90 pixels that follow would
        // normally cover the whole travel, 1.0; at a tenth of that they add 0.1 and end at 0.2.
        keyDown(VK_SHIFT);
        moveTo(place.left + 58, place.top + 10);
        moveTo(place.left + 103, place.top + 10); // 90 pixels on
        release();
        keyUp(VK_SHIFT);
    });
    EXPECT_NEAR(slider->currentValue(), 0.2f, 1e-5f);
}

TEST_F(SliderTest, WithoutClickAnywhereOnlyTheHandleStartsADragAndKeepsItsGrip)
{
    const CRectangle place(40, 40, 140, 60);
    CSlider* slider = makeHorizontal(place);
    slider->setClickAnywhere(false);
    slider->assignValue(0.5f); // handle at 45..54
    refresh();
    log.clear();
    // Twenty pixels in lies on the bare track, left of the handle. The press must neither move the
    // value nor open a gesture, hence the empty log.
    drive([&] { click(place.left + 20, place.top + 10); });
    EXPECT_EQ(slider->currentValue(), 0.5f);
    EXPECT_EQ(log.shape(), "");

    drive([&] {
        moveTo(place.left + 48, place.top + 10); // three pixels into the handle
        press();
        // Nine pixels on from the grip: 9 / 90 = 0.1 is added to 0.5. Were the handle's middle to
        // jump to the cursor, the result would be (57 - 4) / 90, about 0.589.
        moveTo(place.left + 57, place.top + 10);
        release();
    });
    EXPECT_NEAR(slider->currentValue(), 0.6f, 1e-5f);
    refresh();
    EXPECT_EQ(handleLeft(place), 54); // the grip stayed three pixels in
}

TEST_F(SliderTest, WheelAndArrowKeysStepTheValue)
{
    const CRectangle place(40, 40, 140, 60);
    CSlider* slider = makeHorizontal(place);
    slider->assignValue(0.5f);
    refresh();
    // One wheel step adds 0.1, and it is reported as a complete gesture of its own although no
    // button is pressed.
    drive([&] {
        moveTo(place.left + 50, place.top + 10);
        wheel(1);
    });
    EXPECT_NEAR(slider->currentValue(), 0.6f, 1e-6f);
    EXPECT_EQ(log.shape(), "BCE");

    refresh();
    log.clear();
    // With Shift the arrow key steps by 0.01, a tenth of the wheel's step above: 0.6 becomes 0.59.
    // The key is passed straight to the slider, so its return value can be checked: 1 for a key it
    // used.
    KeyCodeRecord fineDown{0, kKeyArrowDown, kKeyModifierShift, {0, 0}};
    EXPECT_EQ(slider->onKeyPressed(fineDown), 1);
    EXPECT_NEAR(slider->currentValue(), 0.59f, 1e-6f);
    EXPECT_EQ(log.shape(), "BCE");
    // A key the slider has no use for returns -1, which tells it apart from a handled one.
    KeyCodeRecord letter{'a', 0, 0, {0, 0}};
    EXPECT_EQ(slider->onKeyPressed(letter), -1);
}

TEST_F(SliderTest, SeeThroughSliderShowsWhatIsBehindItsKeyColour)
{
    const CRectangle place(40, 40, 140, 60);
    // A background whose right half is the transparency key.
    CBitmap* background = makeBitmap(100, 20, [](HDC dc) {
        HBRUSH track = CreateSolidBrush(kTrack);
        HBRUSH key = CreateSolidBrush(RGB(255, 255, 255));
        RECT left{0, 0, 50, 20};
        RECT right{50, 0, 100, 20};
        FillRect(dc, &left, track);
        FillRect(dc, &right, key);
        DeleteObject(track);
        DeleteObject(key);
    });
    // No handle bitmap is passed, so nothing but the background covers the pixels read below.
    auto* slider = add(new CSliderHorizontal(place, &listener, 12, CPosition(0, 0), 100, nullptr, background,
                                             CPosition(), kSliderFromLeft));
    refresh();
    EXPECT_EQ(pixel(place.left + 80, place.top + 10), RGB(255, 255, 255));
    slider->setSeeThrough(true);
    // The value has not changed, so the repaint is asked for explicitly before the pixels are read
    // again.
    slider->markForRedraw(true);
    refresh();
    EXPECT_EQ(pixel(place.left + 80, place.top + 10), kBackdrop);
    // Only the key colour lets the backdrop through; the left half of the bitmap is still painted.
    EXPECT_EQ(pixel(place.left + 20, place.top + 10), kTrack);
}

TEST_F(SliderTest, TrackGivenByItsEndsLimitsTheHandle)
{
    // Track from x 50 to 110 in parent coordinates: travel 60, starting 10 in.
    const CRectangle place(40, 40, 140, 60);
    // In this form the two ends are limits for the handle's left edge, so its width is not taken
    // off: 110 - 50 = 60.
    auto* slider = add(new CSliderHorizontal(place, &listener, 12, 50, 110, solidBitmap(10, 20, kHandle),
                                             solidBitmap(100, 20, kTrack), CPosition(), kSliderFromLeft));
    EXPECT_EQ(slider->travel(), 60);
    // Start and end are relative to the slider, whose left edge is at 40: 50 - 40 = 10. The end
    // includes the handle's own width: 10 + 60 + 10 = 80.
    EXPECT_EQ(slider->trackStart(), 10);
    EXPECT_EQ(slider->trackEnd(), 80);
    slider->assignValue(0.0f);
    refresh();
    EXPECT_EQ(handleLeft(place), 10); // held at the track's start
}

} // namespace
