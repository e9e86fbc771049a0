/*
 * Checks a toggle button that tracks the mouse: while it is held, the value previews the flipped
 * state, and the place of the release decides whether that state stays. The tests drag in and out
 * of the button and compare the logged values, the stored state and the frame on screen.
 */
#include "tests/gui/GuiTestWindow.h"

#include "gui/CMovieButton.h"

namespace {

constexpr CRectangle kPlace{60, 40, 100, 70};

class MovieButtonTest : public GuiWindowTest {
protected:
    CMovieButton* makeButton()
    {
        auto* button = add(new CMovieButton(kPlace, &listener, 8, filmstrip(40, 30, 2), CPosition()));
        refresh();
        log.clear();
        return button;
    }
};

TEST_F(MovieButtonTest, TogglesOnlyWhenReleasedInside)
{
    CMovieButton* button = makeButton();
    drive([&] {
        moveTo(kPlace.left + 5, kPlace.top + 5);
        press();
        moveTo(kPlace.right + 20, kPlace.top + 5);
        moveTo(kPlace.left + 6, kPlace.top + 5);
        release();
    });
    // The press gives 1, leaving takes it back to 0, and coming back in gives 1 again, which the
    // release keeps.
    EXPECT_EQ(log.distinctValues(), (std::vector<float>{1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(button->currentValue(), 1.0f);
    EXPECT_EQ(button->lastState(), 1.0f);
    refresh();
    EXPECT_EQ(frameAt(kPlace.left + 20, kPlace.top + 15), 1);

    // Without this the counts below would include the first drag's bracket. The second drag starts
    // from 1, so its press previews 0.
    log.clear();
    drive([&] {
        moveTo(kPlace.left + 5, kPlace.top + 5);
        press();
        moveTo(kPlace.left + 5, kPlace.bottom + 20);
        release();
    });
    EXPECT_EQ(log.distinctValues(), (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(button->currentValue(), 1.0f); // released outside: unchanged
    EXPECT_EQ(log.count(GuiEvent::Begin), 1);
    EXPECT_EQ(log.count(GuiEvent::End), 1);
}

TEST_F(MovieButtonTest, NonZeroShowsTheSecondPictureAndIsClamped)
{
    CMovieButton* button = makeButton();
    button->assignValue(2.5f);
    refresh();
    EXPECT_EQ(button->currentValue(), 1.0f);
    EXPECT_EQ(button->lastState(), 1.0f);
    EXPECT_EQ(frameAt(kPlace.left + 20, kPlace.top + 15), 1);
    button->assignValue(0.0f);
    refresh();
    EXPECT_EQ(frameAt(kPlace.left + 20, kPlace.top + 15), 0);
}

} // namespace
