/*
 * Checks which frame of a filmstrip an animated knob shows for its value, using a real window. The
 * tests add a knob, assign a value, call refresh() and read a pixel back, which filmstripFrameOf()
 * turns into a frame number. The drag test sends mouse input instead and also reads the listener's
 * log. The refresh has to come between the value and the pixel, since the pixel comes from what
 * was last drawn.
 */
#include "tests/gui/GuiTestWindow.h"

#include "gui/CAnimKnob.h"

namespace {

constexpr int kLeft = 100;
constexpr int kTop = 60;
constexpr int kWidth = 40;
constexpr int kFrameHeight = 50;
// 65 frames make 64 steps, so a value of n/64 falls exactly on frame n and 0.5 on frame 32.
constexpr int kFrames = 65;

class AnimKnobTest : public GuiWindowTest {
protected:
    CAnimKnob* makeKnob()
    {
        return add(new CAnimKnob(CRectangle(kLeft, kTop, kLeft + kWidth, kTop + kFrameHeight), &listener, 3,
                                 filmstrip(kWidth, kFrameHeight, kFrames), CPosition()));
    }
    int shownFrame() { return filmstripFrameOf(pixel(kLeft + kWidth / 2, kTop + kFrameHeight / 2)); }
};

struct FrameCase {
    float value;
    int frame;
};

TEST_F(AnimKnobTest, FilmstripFrameIsChosenByTheValue)
{
    CAnimKnob* knob = makeKnob();
    EXPECT_EQ(knob->frameCount(), kFrames);
    // The position is cut, not rounded: 0.999 x 64 = 63.9 gives 63, and 0.0156 x 64 = 0.998 still
    // gives 0. Values outside 0 to 1 stop at the end frames.
    const FrameCase cases[] = {
        {0.0f, 0}, {1.0f / 64.0f, 1}, {0.5f, 32}, {0.999f, 63}, {1.0f, 64}, {1.7f, 64}, {-0.3f, 0}, {0.0156f, 0},
    };
    for (const FrameCase& c : cases) {
        knob->assignValue(c.value);
        refresh();
        EXPECT_EQ(shownFrame(), c.frame) << c.value;
    }
    // The top edge of the shown frame, as the source point of the copy.
    knob->assignValue(0.5f);
    EXPECT_EQ(knob->frameTop(), 1600);
    knob->assignValue(0.999f);
    // 0.999 x 3200 = 3196.8, lowered to a multiple of the 50 pixel frame height: 3150.
    EXPECT_EQ(knob->frameTop(), 3150);
    knob->assignValue(1.0f);
    EXPECT_EQ(knob->frameTop(), 3200);
}

TEST_F(AnimKnobTest, ReversedFilmstripRunsFromTheTopValueDown)
{
    CAnimKnob* knob = makeKnob();
    knob->setReversed(true);
    // The frame is counted back from 64: 0.25 is 16 steps, so 64 - 16 = 48.
    const FrameCase cases[] = {{0.0f, 64}, {1.0f, 0}, {0.25f, 48}};
    for (const FrameCase& c : cases) {
        knob->assignValue(c.value);
        refresh();
        EXPECT_EQ(shownFrame(), c.frame) << c.value;
    }
}

TEST_F(AnimKnobTest, ExplicitFrameCountAndHeightCutTheStrip)
{
    // Ten frames of 20 pixels shown in a 40 x 50 knob: the copy takes 50 rows from the
    // chosen frame's top.
    auto* knob = add(new CAnimKnob(CRectangle(kLeft, kTop, kLeft + kWidth, kTop + kFrameHeight), &listener, 3, 10, 20,
                                   filmstrip(kWidth, 20, 12), CPosition()));
    knob->assignValue(0.5f); // trunc(0.5 x 180) = 90, lowered to 80: frame 4
    refresh();
    // The copy starts at strip row 80, so row 5 of the knob is strip row 85 in frame 4, and row 25
    // is row 105 in frame 5.
    EXPECT_EQ(filmstripFrameOf(pixel(kLeft + 5, kTop + 5)), 4);
    EXPECT_EQ(filmstripFrameOf(pixel(kLeft + 5, kTop + 25)), 5);
}

TEST_F(AnimKnobTest, DraggedKnobShowsTheFrameOfItsNewValue)
{
    CAnimKnob* knob = makeKnob();
    knob->assignValue(0.2f);
    refresh();
    // Drops what the setup may have logged, so that the shape below covers the drag alone.
    log.clear();
    drive([&] {
        moveTo(kLeft + kWidth / 2, kTop + 20);
        press();
        moveTo(kLeft + kWidth / 2, kTop + 10);      // 10 pixels up: +0.05
        moveTo(kLeft + kWidth / 2 + 90, kTop + 10); // and 90 right: +0.5 in all
        release();
    });
    EXPECT_EQ(log.shape(), "BCCE");
    EXPECT_NEAR(knob->currentValue(), 0.7f, 1e-4f);
    refresh();
    // Worked out from the value the knob really holds, because the drag is only exact to 1e-4; 0.7
    // x 64 = 44.8 shows frame 44.
    EXPECT_EQ(shownFrame(), int(knob->currentValue() * 64.0f));
    EXPECT_FALSE(knob->needsRedraw());
}

} // namespace
