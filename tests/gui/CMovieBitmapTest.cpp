/*
 * Checks a display control that turns its value into one frame of a vertical filmstrip. The tests
 * assign values, repaint and read the frame number back from the window, then click to see that
 * neither value nor log changes.
 */
#include "tests/gui/GuiTestWindow.h"

#include "gui/CMovieBitmap.h"

namespace {

constexpr CRectangle kPlace{60, 40, 90, 60};

class MovieBitmapTest : public GuiWindowTest {};

TEST_F(MovieBitmapTest, ValueShowsTheNearestOfItsFrames)
{
    auto* display = add(new CMovieBitmap(kPlace, &listener, 1, filmstrip(30, 20, 10), CPosition()));
    EXPECT_EQ(display->frameCount(), 10);
    const struct {
        float value;
        int frame;
    } cases[] = {{0.5f, 5}, {0.0f, 0}, {-0.5f, 0}, {1.0f, 9}, {0.05f, 0}, {0.06f, 1}};
    // The frame is the nearest to value x 9: 0.05 gives 0.45 and shows 0, 0.06 gives 0.54 and
    // shows 1.
    for (const auto& c : cases) {
        display->assignValue(c.value);
        refresh();
        EXPECT_EQ(frameAt(kPlace.left + 15, kPlace.top + 10), c.frame) << c.value;
    }
    display->assignValue(1.7f);
    refresh();
    EXPECT_EQ(display->currentValue(), 1.0f); // stored as 1
    EXPECT_EQ(frameAt(kPlace.left + 15, kPlace.top + 10), 9);
}

TEST_F(MovieBitmapTest, PictureOffsetMovesTheWholeStrip)
{
    // The control uses 4 of the 6 frames. The offset of 40 skips two, so value 0 shows frame 2 and
    // value 1 shows 2 + 3 = 5.
    auto* display = add(new CMovieBitmap(kPlace, &listener, 1, 4, 20, filmstrip(30, 20, 6), CPosition(0, 40)));
    display->assignValue(0.0f);
    refresh();
    EXPECT_EQ(frameAt(kPlace.left + 15, kPlace.top + 10), 2);
    display->assignValue(1.0f);
    refresh();
    EXPECT_EQ(frameAt(kPlace.left + 15, kPlace.top + 10), 5);
}

TEST_F(MovieBitmapTest, IsADisplayOnly)
{
    auto* display = add(new CMovieBitmap(kPlace, &listener, 1, filmstrip(30, 20, 10), CPosition()));
    display->assignValue(0.3f);
    refresh();
    drive([&] { click(kPlace.left + 5, kPlace.top + 5); });
    EXPECT_EQ(display->currentValue(), 0.3f);
    EXPECT_EQ(log.shape(), "");
}

} // namespace
