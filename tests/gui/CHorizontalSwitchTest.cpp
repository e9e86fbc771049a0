/*
 * Drives a three-position switch in a test window and checks both its drawing and its mouse
 * handling. The fixture builds the control from a side-by-side filmstrip, paints it once and
 * empties the event log, so a test sees just the events it causes. One test assigns values and
 * reads back the shown frame; the other drags across the width and reads the logged values.
 */
#include "tests/gui/GuiTestWindow.h"

#include "gui/CHorizontalSwitch.h"

namespace {

constexpr CRectangle kPlace{60, 50, 150, 70}; // 90 wide

class HorizontalSwitchTest : public GuiWindowTest {
protected:
    CHorizontalSwitch* makeSwitch()
    {
        // Three pictures of 90 x 20 side by side.
        auto* control = add(new CHorizontalSwitch(kPlace, &listener, 2, filmstripAcross(90, 20, 3), CPosition()));
        refresh();
        log.clear();
        return control;
    }
};

TEST_F(HorizontalSwitchTest, PicturesLieSideBySide)
{
    CHorizontalSwitch* control = makeSwitch();
    EXPECT_EQ(control->positions(), 3);
    EXPECT_EQ(control->frameWidth(), 90);
    for (int position = 0; position < 3; ++position) {
        // Three positions spread over 0 to 1 lie 0.5 apart.
        control->assignValue(float(position) * 0.5f);
        refresh();
        EXPECT_EQ(frameAt(kPlace.left + 45, kPlace.top + 10), position);
        EXPECT_EQ(frameAt(kPlace.left + 1, kPlace.top + 10), position);
        EXPECT_EQ(frameAt(kPlace.right - 1, kPlace.top + 10), position);
    }
}

TEST_F(HorizontalSwitchTest, WidthIsCutIntoOneBandPerPosition)
{
    CHorizontalSwitch* control = makeSwitch();
    drive([&] {
        moveTo(kPlace.left + 29, kPlace.top + 10);
        press();
        moveTo(kPlace.left + 30, kPlace.top + 10);
        moveTo(kPlace.left + 59, kPlace.top + 10);
        moveTo(kPlace.left + 60, kPlace.top + 10);
        moveTo(kPlace.left + 10, kPlace.top + 10);
        release();
    });
    // A band is 90 / 3 = 30 wide: offset 29 is position 0, 30 and 59 are position 1, 60 is
    // position 2. The press adds no 0 in front because the switch already stands there.
    EXPECT_EQ(log.distinctValues(), (std::vector<float>{0.5f, 1.0f, 0.0f}));
    EXPECT_EQ(log.count(GuiEvent::Begin), 1);
    EXPECT_EQ(control->currentValue(), 0.0f);
}

} // namespace
