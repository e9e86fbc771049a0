// The envelope picture: its levels, and the view that shows the portable drawing's pixels as
// they are in a real window.

#include "tests/gui/GuiTestWindow.h"

#include "gui/CEnvelopeView.h"
#include "gui/EnvelopePicture.h"

namespace {

struct LevelCase {
    const char* what;
    EnvelopeShape shape;
    float decayMs;
    float startDb;
    float atMs;
    float expectedDb;
};

// Sets the pre-delay and gate fields only; the rest keep the defaults of EnvelopeShape, and the
// decay time goes to envelopeLevelDb() separately.
EnvelopeShape shapeWith(float preDelayMs, float gateAmount, float attackMs, float releaseMs)
{
    EnvelopeShape shape;
    shape.preDelayMs = preDelayMs;
    shape.gateAmount = gateAmount;
    shape.gateAttackMs = attackMs;
    shape.gateReleaseMs = releaseMs;
    return shape;
}

TEST(EnvelopePicture, LevelsFollowTheDecayThePreDelayAndTheGate)
{
    // The decay falls 60 dB over decayMs, so 250 of 2000 ms gives -7.5. The gate stays open for
    // its release (200 ms), then closes over its attack (100 ms) down by amount x 60 dB. At 250 ms
    // it is half closed, which takes half of 30 dB, or 15; from 300 ms on it takes the full 30.
    const LevelCase cases[] = {
        {"before the pre-delay, the floor", shapeWith(100, 0, 10, 10), 1000, 0, 50, -60},
        {"at the onset, the start", shapeWith(100, 0, 10, 10), 1000, -6, 100, -6},
        {"half the decay time, -30 dB", shapeWith(0, 0, 10, 10), 1000, 0, 500, -30},
        {"past the decay time, the floor", shapeWith(0, 0, 10, 10), 1000, 0, 1500, -60},
        {"a gate keeps open for its release", shapeWith(0, 1, 100, 200), 2000, 0, 200, -6},
        {"then closes over its attack", shapeWith(0, 0.5f, 100, 200), 2000, 0, 250, -7.5f - 15},
        {"closed, by its amount", shapeWith(0, 0.5f, 100, 200), 2000, 0, 400, -12 - 30},
        {"nonsense stays on the scale", shapeWith(NAN, 7, -1, NAN), NAN, 0, 10, -60},
    };
    // A NaN level fails this comparison too, so the nonsense row also proves that a real number
    // comes back.
    for (const LevelCase& c : cases)
        EXPECT_NEAR(envelopeLevelDb(c.shape, c.decayMs, c.startDb, c.atMs), c.expectedDb, 1e-3f) << c.what;
}

class EnvelopeViewTest : public GuiWindowTest {};

TEST_F(EnvelopeViewTest, TheWindowShowsThePortablePicturesPixelsAndFollowsTheShape)
{
    const CRectangle place(40, 30, 178, 70);
    auto* view = add(new CEnvelopeView(place));
    EnvelopeShape shape;
    shape.timeMs = 1200.0f;
    shape.lowMultiplier = 1.8f;
    shape.highMultiplier = 0.4f;
    shape.preDelayMs = 150.0f;
    view->setShape(shape);
    // setShape() has to mark the view by itself; the test never asks for a redraw.
    EXPECT_TRUE(view->needsRedraw());
    refresh();
    const auto shown = [&] {
        std::vector<uint32_t> words;
        // A COLORREF keeps red in its lowest byte, while the drawing's words keep it in the third:
        // 0x563412 becomes 0x123456.
        for (COLORREF pixel : pixels(place))
            words.push_back(uint32_t(GetRValue(pixel)) << 16 | uint32_t(GetGValue(pixel)) << 8 | GetBValue(pixel));
        return words;
    };
    std::vector<uint32_t> expected;
    // The drawing gets the view's own size, 138 by 40, so both sides hold 5520 words in the same
    // order.
    drawEnvelopePicture(shape, EnvelopeColours{}, place.extentX(), place.extentY(), expected);
    EXPECT_TRUE(shown() == expected) << "the window holds the drawing's own pixels";

    // Each input moves the picture.
    const std::vector<uint32_t> before = shown();
    const struct {
        const char* what;
        // A pointer to member lets one loop change a different field in each round.
        float EnvelopeShape::*field;
        float value;
    } changes[] = {{"Time", &EnvelopeShape::timeMs, 3000.0f},
                   {"low multiplier", &EnvelopeShape::lowMultiplier, 3.0f},
                   {"high multiplier", &EnvelopeShape::highMultiplier, 1.5f},
                   {"low crossover", &EnvelopeShape::lowCrossoverHz, 800.0f},
                   {"high crossover", &EnvelopeShape::highCrossoverHz, 1500.0f},
                   {"pre-delay", &EnvelopeShape::preDelayMs, 400.0f},
                   {"gate amount", &EnvelopeShape::gateAmount, 1.0f}};
    for (const auto& change : changes) {
        EnvelopeShape moved = shape;
        moved.*change.field = change.value;
        view->setShape(moved);
        refresh();
        EXPECT_TRUE(shown() != before) << change.what;
        // Going back to the base shape keeps the rounds independent and shows that nothing of the
        // earlier shape stays in the picture.
        view->setShape(shape);
        refresh();
        EXPECT_TRUE(shown() == before) << change.what << " undone";
    }
}

} // namespace
