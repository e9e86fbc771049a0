/*
 * Checks a switch whose positions are stacked pictures in a filmstrip, chosen by where the mouse
 * is along its height. Values are tested against the picture painted, and mouse positions against
 * the values reported. The helper clears the log after the first painting, so the event sequences
 * hold only what the gestures cause.
 */
#include "tests/gui/GuiTestWindow.h"

#include "gui/CVerticalSwitch.h"

namespace {

constexpr CRectangle kPlace{80, 40, 110, 100}; // 60 high

class VerticalSwitchTest : public GuiWindowTest {
protected:
    CVerticalSwitch* makeSwitch()
    {
        // Three pictures of 60 pixels: a filmstrip of 180.
        auto* control = add(new CVerticalSwitch(kPlace, &listener, 2, filmstrip(30, 60, 3), CPosition()));
        refresh();
        log.clear();
        return control;
    }
};

TEST_F(VerticalSwitchTest, ValuesShowTheirPictures)
{
    CVerticalSwitch* control = makeSwitch();
    // The count follows from the bitmap: 180 / 60 = 3.
    EXPECT_EQ(control->positions(), 3);
    const struct {
        float value;
        // The nearest position is shown. With three of them the value is scaled by 2: 0.7 gives
        // 1.4 and picture 1, 0.8 gives 1.6 and picture 2.
        int frame;
    } cases[] = {{0.0f, 0}, {0.5f, 1}, {1.0f, 2}, {0.7f, 1}, {0.8f, 2}};
    for (const auto& c : cases) {
        control->assignValue(c.value);
        refresh();
        EXPECT_EQ(frameAt(kPlace.left + 15, kPlace.top + 30), c.frame) << c.value;
    }
}

TEST_F(VerticalSwitchTest, HeightIsCutIntoOneBandPerPosition)
{
    CVerticalSwitch* control = makeSwitch();
    // Bands are 60 / 3 = 20 high, so 19 is still the first, 20 and 39 the second, 40 and 59 the
    // third. The press at 5 selects the value already set and therefore adds none to the list.
    drive([&] {
        moveTo(kPlace.left + 10, kPlace.top + 5);
        press();
        moveTo(kPlace.left + 10, kPlace.top + 19);
        moveTo(kPlace.left + 10, kPlace.top + 20);
        moveTo(kPlace.left + 10, kPlace.top + 39);
        moveTo(kPlace.left + 10, kPlace.top + 40);
        moveTo(kPlace.left + 10, kPlace.top + 59);
        moveTo(kPlace.left + 10, kPlace.top + 90); // below: still the last position
        moveTo(kPlace.left + 10, kPlace.top - 30); // above: the first
        release();
    });
    EXPECT_EQ(log.distinctValues(), (std::vector<float>{0.5f, 1.0f, 0.0f}));
    EXPECT_EQ(log.count(GuiEvent::Begin), 1);
    EXPECT_EQ(log.count(GuiEvent::End), 1);
    EXPECT_EQ(control->currentValue(), 0.0f);
}

TEST_F(VerticalSwitchTest, PressingShiftMidDragEndsTheGesture)
{
    CVerticalSwitch* control = makeSwitch();
    drive([&] {
        moveTo(kPlace.left + 10, kPlace.top + 25);
        press();
        // The press in the second band has set 0.5. Shift closes the gesture at once, and the
        // release that follows must not report a second end.
        keyDown(VK_SHIFT);
        moveTo(kPlace.left + 10, kPlace.top + 50); // no longer followed
        release();
        keyUp(VK_SHIFT);
    });
    EXPECT_EQ(control->currentValue(), 0.5f);
    EXPECT_EQ(log.shape(), "BCE");
}

TEST_F(VerticalSwitchTest, ControlClickResetsToTheFirstPosition)
{
    CVerticalSwitch* control = makeSwitch();
    control->assignValue(1.0f);
    refresh();
    drive([&] {
        keyDown(VK_CONTROL);
        // A plain click 50 down would choose the last band, so 0.0 can come only from the reset.
        click(kPlace.left + 10, kPlace.top + 50);
        keyUp(VK_CONTROL);
    });
    EXPECT_EQ(control->currentValue(), 0.0f);
    // An M entry comes ahead of the usual begin, change and end. Assigning 1.0 beforehand left
    // nothing in the log.
    EXPECT_EQ(log.shape(), "MBCE");
}

} // namespace
