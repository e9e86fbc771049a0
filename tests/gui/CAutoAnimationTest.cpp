#include "tests/gui/GuiTestWindow.h"

#include "gui/CAutoAnimation.h"
#include "gui/CDrawSurface.h"

namespace {

constexpr CRectangle kPlace{60, 40, 90, 50}; // frames of 10 pixels

class AutoAnimationTest : public GuiWindowTest {
protected:
    CAutoAnimation* makeAnimation()
    {
        return add(new CAutoAnimation(kPlace, &listener, 3, filmstrip(30, 10, 4), CPosition()));
    }
    int shown() { return frameAt(kPlace.left + 15, kPlace.top + 5); }
};

TEST_F(AutoAnimationTest, FramesWrapAroundInBothDirections)
{
    CAutoAnimation* animation = makeAnimation();
    animation->assignValue(30.0f);
    animation->nextFrame();
    EXPECT_EQ(animation->currentValue(), 0.0f);
    animation->previousFrame();
    EXPECT_EQ(animation->currentValue(), 30.0f);
    animation->previousFrame();
    EXPECT_EQ(animation->currentValue(), 20.0f);
}

TEST_F(AutoAnimationTest, ClicksStartAndStopAndOnlyARunningAnimationDraws)
{
    CAutoAnimation* animation = makeAnimation();
    refresh();
    EXPECT_EQ(pixel(kPlace.left + 15, kPlace.top + 5), kBackdrop); // stopped: nothing drawn
    animation->markForRedraw(true);
    CDrawSurface* surface = frame->createSurface();
    animation->paint(surface);
    surface->release();
    EXPECT_TRUE(animation->needsRedraw()); // and painting leaves it as dirty as it was

    drive([&] { click(kPlace.left + 5, kPlace.top + 5); });
    EXPECT_TRUE(animation->isRunning());
    EXPECT_EQ(log.shape(), "C");
    refresh();
    EXPECT_EQ(shown(), 0);
    animation->nextFrame();
    animation->nextFrame();
    refresh();
    EXPECT_EQ(shown(), 2);

    // A click on the running animation draws the first picture and stops it.
    drive([&] { click(kPlace.left + 5, kPlace.top + 5); });
    EXPECT_FALSE(animation->isRunning());
    EXPECT_EQ(shown(), 0);
    // Stopped again, a repaint of its area shows what lies behind it.
    animation->markForRedraw(true);
    refresh();
    EXPECT_EQ(pixel(kPlace.left + 15, kPlace.top + 5), kBackdrop);
}

} // namespace
