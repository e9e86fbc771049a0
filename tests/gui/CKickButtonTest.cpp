/*
 * Checks a momentary button that holds 1 while pressed with the cursor inside and comes back to 0
 * however the press ends. The tests send mouse input through drive, then compare the logged edit
 * events, the stored value and the filmstrip frame on screen.
 */
#include "tests/gui/GuiTestWindow.h"

#include "gui/CKickButton.h"

namespace {

constexpr CRectangle kPlace{60, 40, 100, 70};

class KickButtonTest : public GuiWindowTest {
protected:
    CKickButton* makeButton()
    {
        auto* button = add(new CKickButton(kPlace, &listener, 4, filmstrip(40, 30, 2), CPosition()));
        refresh();
        return button;
    }
    int shownNow() { return frameAt(kPlace.left + 20, kPlace.top + 15); }
};

TEST_F(KickButtonTest, PressDragOutsideReleaseReportsPressedThenStartThenZero)
{
    CKickButton* button = makeButton();
    // Both samples start at a number that neither expectation accepts, so a script that stops
    // early fails the test.
    int whilePressed = -1;
    int whileOutside = -1;
    drive([&] {
        moveTo(kPlace.left + 10, kPlace.top + 10);
        press();
        runFreely(150); // the tracking loop's idle work repaints meanwhile
        whilePressed = shownNow();
        moveTo(kPlace.right + 30, kPlace.top + 10);
        runFreely(150);
        whileOutside = shownNow();
        release();
    });
    EXPECT_EQ(whilePressed, 1);
    EXPECT_EQ(whileOutside, 0);
    EXPECT_EQ(log.distinctValues(), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(log.events().back().kind, GuiEvent::End);
    EXPECT_EQ(log.count(GuiEvent::Begin), 1);
    EXPECT_EQ(button->currentValue(), 0.0f);
    EXPECT_EQ(log.changedValues().back(), 0.0f);
}

TEST_F(KickButtonTest, PressAndReleaseInsideAlwaysEndsAtZero)
{
    CKickButton* button = makeButton();
    drive([&] {
        moveTo(kPlace.right, kPlace.bottom); // the right and bottom edges count as inside
        press();
        release();
    });
    // One bracket: begin, the change to 1 on the press, the change to 0 on the release, end.
    EXPECT_EQ(log.shape(), "BCCE");
    EXPECT_EQ(log.changedValues(), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(button->currentValue(), 0.0f);
    refresh();
    EXPECT_EQ(shownNow(), 0);
}

TEST_F(KickButtonTest, PressedPictureFollowsThePictureOffsetAndFrameHeight)
{
    // Frames of 20 pixels in a strip that starts 20 pixels down: frame 1 idle, frame 2 pressed.
    auto* button = add(new CKickButton(kPlace, &listener, 4, 20, filmstrip(40, 20, 4), CPosition(0, 20)));
    refresh();
    EXPECT_EQ(frameAt(kPlace.left + 5, kPlace.top + 5), 1);
    // The offset skips one frame and the value 1 adds one frame height, so the source starts at 20
    // + 20 = 40, which is frame 2.
    button->assignValue(1.0f);
    refresh();
    EXPECT_EQ(frameAt(kPlace.left + 5, kPlace.top + 5), 2);
    button->assignValue(3.0f); // clamped before drawing
    refresh();
    EXPECT_EQ(button->currentValue(), 1.0f);
}

} // namespace
