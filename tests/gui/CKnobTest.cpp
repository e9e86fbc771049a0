#include "tests/gui/GuiTestWindow.h"

#include "gui/CKnob.h"
#include "gui/KnobMode.h"
#include "host/KeyCodeRecord.h"

namespace {

constexpr COLORREF kBody = RGB(0, 90, 0);
constexpr COLORREF kPointerRed = RGB(230, 0, 0);
constexpr int kLeft = 100;
constexpr int kTop = 100;
constexpr int kSide = 40;
constexpr int kCentre = kSide / 2;

class KnobTest : public GuiWindowTest {
protected:
    CKnob* makeKnob(float value, CBitmap* pointer = nullptr)
    {
        auto* knob = add(new CKnob(CRectangle(kLeft, kTop, kLeft + kSide, kTop + kSide), &listener, 5,
                                   solidBitmap(kSide, kSide, kBody), pointer, CPosition()));
        knob->assignValue(value);
        refresh();
        log.clear();
        return knob;
    }
    // A point on the knob at an angle (degrees, counter-clockwise from the right) and
    // distance from its centre, in the frame's coordinates.
    static POINT atAngle(float degrees, float distance = 15.0f)
    {
        const float radians = degrees * 3.14159265f / 180.0f;
        return POINT{kLeft + kCentre + LONG(std::lround(std::cos(radians) * distance)),
                     kTop + kCentre - LONG(std::lround(std::sin(radians) * distance))};
    }
    void moveToAngle(float degrees)
    {
        const POINT p = atAngle(degrees);
        moveTo(p.x, p.y);
    }
};

struct PointCase {
    CPosition where;
    float expected;
};

TEST_F(KnobTest, ValueOfAPointFollowsTheDefaultArc)
{
    CKnob* knob = makeKnob(0.0f);
    const PointCase cases[] = {
        {{40, 20}, 5.0f / 6.0f}, // right of the centre
        {{20, 0}, 0.5f},         // straight up
        {{0, 20}, 1.0f / 6.0f},  // left
        {{6, 34}, 0.0f},         // 225 degrees: the start of the arc
        {{34, 34}, 1.0f},        // 315 degrees: its end
        {{15, 38}, 0.0f},        // dead zone, next to the start
        {{25, 38}, 1.0f},        // dead zone, next to the end
        {{20, 40}, 1.0f},        // exactly below belongs to the end
    };
    for (const PointCase& c : cases)
        EXPECT_NEAR(knob->valueForPoint(c.where), c.expected, 1e-5f) << c.where.x << "," << c.where.y;
}

TEST_F(KnobTest, LinePointerPointsFromTheRimToTheCentreWithAShadowBelowLeft)
{
    CKnob* knob = makeKnob(0.5f);
    CPosition tip;
    knob->pointForValue(tip);
    EXPECT_EQ(tip, CPosition(20, 3)); // straight up, three pixels in from the rim

    // The pointer runs up the middle column one pixel higher than its shadow, which
    // lies one column to the left.
    const COLORREF white = RGB(255, 255, 255);
    const COLORREF grey = RGB(127, 127, 127);
    for (int y = kTop + 4; y < kTop + 18; ++y) {
        EXPECT_EQ(pixel(kLeft + kCentre, y), white) << y;
        EXPECT_EQ(pixel(kLeft + kCentre - 1, y), grey) << y;
        EXPECT_EQ(pixel(kLeft + kCentre + 1, y), kBody) << y;
    }
    EXPECT_EQ(pixel(kLeft + kCentre, kTop + 2), white);
    EXPECT_EQ(pixel(kLeft + kCentre - 1, kTop + 2), kBody);

    // At the lowest value the pointer leaves the centre towards the lower left.
    knob->assignValue(0.0f);
    knob->pointForValue(tip);
    EXPECT_EQ(tip, CPosition(8, 32));
    refresh();
    EXPECT_EQ(pixel(kLeft + 12, kTop + 27), white);
    EXPECT_EQ(pixel(kLeft + kCentre, kTop + 10), kBody);
}

TEST_F(KnobTest, PointerBitmapIsCentredOnThePointerEndAndDrawnKeyed)
{
    // A red square whose top-left pixel is the transparency key.
    CBitmap* pointer = makeBitmap(6, 6, [](HDC dc) {
        HBRUSH red = CreateSolidBrush(kPointerRed);
        RECT all{0, 0, 6, 6};
        FillRect(dc, &all, red);
        DeleteObject(red);
        SetPixel(dc, 0, 0, RGB(255, 255, 255));
    });
    CKnob* knob = makeKnob(0.5f, pointer);
    EXPECT_EQ(knob->pointerInset(), 5); // trunc(6 x 0.5 + 2.5)
    // The end is at (20, 5): the square covers 17..22 and 2..7.
    EXPECT_EQ(pixel(kLeft + 17, kTop + 3), kPointerRed);
    EXPECT_EQ(pixel(kLeft + 22, kTop + 7), kPointerRed);
    EXPECT_EQ(pixel(kLeft + 16, kTop + 4), kBody);
    EXPECT_EQ(pixel(kLeft + 23, kTop + 4), kBody);
    EXPECT_EQ(pixel(kLeft + 17, kTop + 2), kBody); // the key pixel shows the body
}

TEST_F(KnobTest, SeeThroughKnobLeavesTheBodysKeyColourOut)
{
    auto* knob = add(new CKnob(CRectangle(kLeft, kTop, kLeft + kSide, kTop + kSide), &listener, 5,
                               solidBitmap(kSide, kSide, RGB(255, 255, 255)), nullptr, CPosition()));
    refresh();
    EXPECT_EQ(pixel(kLeft + 35, kTop + 5), RGB(255, 255, 255));
    knob->setSeeThrough(true);
    knob->markForRedraw(true);
    refresh();
    EXPECT_EQ(pixel(kLeft + 35, kTop + 5), kBackdrop);
}

TEST_F(KnobTest, CircularDragTurnsByTheAngleSinceThePressInOneEditBracket)
{
    setProcessKnobMode(0);
    CKnob* knob = makeKnob(0.5f);
    drive([&] {
        moveToAngle(0.0f); // the right, whose own value would be 5/6
        press();
        moveToAngle(-90.0f); // a quarter turn clockwise: a third of the range more
        moveToAngle(0.0f);   // back
        moveToAngle(90.0f);  // a quarter turn the other way
        release();
    });
    const std::vector<float> values = log.distinctValues();
    ASSERT_EQ(values.size(), 3u); // the press itself reported nothing
    EXPECT_NEAR(values[0], 5.0f / 6.0f, 0.01f);
    EXPECT_NEAR(values[1], 0.5f, 0.01f);
    EXPECT_NEAR(values[2], 1.0f / 6.0f, 0.01f);
    EXPECT_EQ(log.count(GuiEvent::Begin), 1);
    EXPECT_EQ(log.events().front().kind, GuiEvent::Begin);
    EXPECT_EQ(log.events().back().kind, GuiEvent::End);
    EXPECT_EQ(log.events().front().tag, 5);
    EXPECT_EQ(frame->focusedView(), knob); // arrow keys reach it first afterwards
}

TEST_F(KnobTest, CircularDragPastTheEndStaysPinnedAndTurningBackMovesAtOnce)
{
    setProcessKnobMode(0);
    CKnob* knob = makeKnob(0.95f);
    drive([&] {
        moveToAngle(90.0f);
        press();
        moveToAngle(0.0f);   // a third more wanted: the end
        moveToAngle(-90.0f); // further still
        moveToAngle(0.0f);   // back a quarter turn from the end
        release();
    });
    const std::vector<float> values = log.distinctValues();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_NEAR(values[1], 2.0f / 3.0f, 0.01f);
    EXPECT_NEAR(knob->currentValue(), 2.0f / 3.0f, 0.01f);
    EXPECT_EQ(log.count(GuiEvent::Begin), 1);
    EXPECT_EQ(log.count(GuiEvent::End), 1);
}

struct PressCase {
    int32_t knobMode;
    int dx; // from the centre
    int dy;
};

TEST_F(KnobTest, APressAloneNeverChangesTheValue)
{
    const PressCase cases[] = {
        {0, 0, -15},
        {0, 15, 0},
        {0, -11, 11},
        {0, 0, 0},
        {1, 0, -15},
        {1, 15, 0},
        {2, 0, -15},
        {kKnobModeNotSet, 15, 0},
        {kKnobModeNotSet, 0, 0},
    };
    for (const PressCase& c : cases) {
        setProcessKnobMode(c.knobMode);
        CKnob* knob = makeKnob(0.2f);
        drive([&] {
            moveTo(kLeft + kCentre + c.dx, kTop + kCentre + c.dy);
            press();
            release();
        });
        EXPECT_EQ(knob->currentValue(), 0.2f) << "mode " << c.knobMode << " at " << c.dx << "," << c.dy;
        EXPECT_EQ(log.count(GuiEvent::Changed), 0) << "mode " << c.knobMode << " at " << c.dx << "," << c.dy;
        frame->removeChild(knob, true);
    }
}

TEST_F(KnobTest, CircularPressAtTheCentreWaitsUntilThePointerLeavesIt)
{
    setProcessKnobMode(0);
    makeKnob(0.5f);
    drive([&] {
        moveTo(kLeft + kCentre, kTop + kCentre);
        press();
        moveTo(kLeft + kCentre + 2, kTop + kCentre - 1); // still at the centre
        moveTo(kLeft + kCentre + 15, kTop + kCentre);    // out: the turn counts from here
        moveTo(kLeft + kCentre, kTop + kCentre - 15);    // a quarter turn counter-clockwise
        release();
    });
    const std::vector<float> values = log.distinctValues();
    ASSERT_EQ(values.size(), 1u);
    EXPECT_NEAR(values[0], 1.0f / 6.0f, 0.01f);
}

TEST_F(KnobTest, LinearDragCoversTheRangeIn200PixelsAndShiftIsTenTimesFinerWithoutAJump)
{
    setProcessKnobMode(kKnobModeNotSet);
    CKnob* knob = makeKnob(0.1f);
    drive([&] {
        moveTo(kLeft + kCentre, kTop + kCentre);
        press();
        moveTo(kLeft + kCentre + 50, kTop + kCentre);
        moveTo(kLeft + kCentre + 100, kTop + kCentre); // +0.5
        keyDown(VK_SHIFT);
        // The knob notices Shift on its next move, which still counts at the old rate.
        moveTo(kLeft + kCentre + 101, kTop + kCentre);
        moveTo(kLeft + kCentre + 141, kTop + kCentre);
        moveTo(kLeft + kCentre + 181, kTop + kCentre); // 80 fine pixels: +0.04
        release();
        keyUp(VK_SHIFT);
    });
    const std::vector<float> values = log.distinctValues();
    ASSERT_EQ(values.size(), 5u);
    EXPECT_NEAR(values[1], 0.6f, 1e-4f);
    EXPECT_NEAR(values[2], 0.605f, 1e-4f); // no jump when the rate changes
    EXPECT_NEAR(values[3], 0.625f, 1e-4f);
    EXPECT_NEAR(knob->currentValue(), 0.645f, 1e-4f);
    EXPECT_EQ(log.count(GuiEvent::Begin), 1);
    EXPECT_EQ(log.count(GuiEvent::End), 1);
}

struct DirectionCase {
    int32_t knobMode;
    int dx;
    int dy;
    float expected; // from 0.3
};

TEST_F(KnobTest, LinearDragCountsUpOrRightAsMoreAndClamps)
{
    const DirectionCase cases[] = {
        {kKnobModeNotSet, 0, -100, 0.8f}, {kKnobModeNotSet, 0, 40, 0.1f},    {kKnobModeNotSet, 40, 0, 0.5f},
        {kKnobModeNotSet, -20, 0, 0.2f},  {kKnobModeNotSet, 120, -60, 1.0f}, {kKnobModeNotSet, 0, 90, 0.0f},
        {kKnobModeLinear, 0, -100, 0.8f},
    };
    for (const DirectionCase& c : cases) {
        setProcessKnobMode(c.knobMode);
        CKnob* knob = makeKnob(0.3f);
        drive([&] {
            moveTo(kLeft + kCentre, kTop + kCentre);
            press();
            moveTo(kLeft + kCentre + c.dx, kTop + kCentre + c.dy);
            release();
        });
        EXPECT_NEAR(knob->currentValue(), c.expected, 1e-4f) << "mode " << c.knobMode << " by " << c.dx << "," << c.dy;
        frame->removeChild(knob, true);
    }
}

struct ModeCase {
    int32_t knobMode;
    bool altHeld;
    bool linear;
};

TEST_F(KnobTest, KnobModeTwoOrNoneIsLinearAndAltInvertsTheMode)
{
    const ModeCase cases[] = {{0, false, false},
                              {1, false, false},
                              {2, false, true},
                              {2, true, false},
                              {0, true, true},
                              {kKnobModeNotSet, false, true},
                              {kKnobModeNotSet, true, false}};
    for (const ModeCase& c : cases) {
        setProcessKnobMode(c.knobMode);
        CKnob* knob = makeKnob(0.5f);
        drive([&] {
            if (c.altHeld)
                keyDown(VK_MENU);
            moveTo(kLeft + kCentre + 15, kTop + kCentre);
            press();
            // 30 pixels up: linear +0.15; circular a turn of 63 degrees counter-clockwise, -0.23.
            moveTo(kLeft + kCentre + 15, kTop + kCentre - 30);
            release();
            if (c.altHeld)
                keyUp(VK_MENU);
        });
        EXPECT_NEAR(knob->currentValue(), c.linear ? 0.65f : 0.2655f, 0.01f)
            << "mode " << c.knobMode << (c.altHeld ? " with Alt" : "");
        frame->removeChild(knob, true);
    }
}

TEST_F(KnobTest, DoubleClickResetsToTheResetValue)
{
    CKnob* knob = makeKnob(0.2f);
    knob->setResetValue(0.7f);
    knob->setSecondClickDelay(60000); // a second click however slowly the machine gives it
    drive([&] {
        click(kLeft + kCentre + 5, kTop + 5);
        click(kLeft + kCentre + 5, kTop + 5);
    });
    EXPECT_EQ(knob->currentValue(), 0.7f);
    EXPECT_EQ(log.distinctValues(), std::vector<float>{0.7f});
}

TEST_F(KnobTest, ControlClickResetsToTheResetValueInItsOwnBracket)
{
    CKnob* knob = makeKnob(0.2f);
    knob->setResetValue(0.7f);
    drive([&] {
        keyDown(VK_CONTROL);
        click(kLeft + 5, kTop + 5);
        keyUp(VK_CONTROL);
    });
    EXPECT_EQ(knob->currentValue(), 0.7f);
    EXPECT_EQ(log.shape(), "MBCE"); // the listener's hook was asked and let it pass
    EXPECT_EQ(listener.lastModifierButtons, kButtonLeft | kModifierControl);
}

TEST_F(KnobTest, ControlShiftClickIsNoResetButAnOrdinaryGesture)
{
    CKnob* knob = makeKnob(0.2f);
    knob->setResetValue(0.7f);
    drive([&] {
        keyDown(VK_CONTROL);
        keyDown(VK_SHIFT);
        moveTo(kLeft + kCentre, kTop + kCentre);
        press();
        moveTo(kLeft + kCentre, kTop + kCentre - 20); // fine: +0.01
        release();
        keyUp(VK_SHIFT);
        keyUp(VK_CONTROL);
    });
    EXPECT_NEAR(knob->currentValue(), 0.21f, 1e-4f);
    EXPECT_EQ(log.shape(), "MBCE");
}

TEST_F(KnobTest, ListenerTakingAModifierClickLeavesTheKnobAlone)
{
    CKnob* knob = makeKnob(0.2f);
    listener.modifierAnswer = 1;
    drive([&] {
        keyDown(VK_CONTROL);
        click(kLeft + 5, kTop + 5);
        keyUp(VK_CONTROL);
    });
    EXPECT_EQ(knob->currentValue(), 0.2f);
    EXPECT_EQ(log.shape(), "M");
}

TEST_F(KnobTest, WheelNotchStepsATenthAndShiftAHundredthEachInItsOwnBracket)
{
    CKnob* knob = makeKnob(0.2f);
    drive([&] {
        moveTo(kLeft + kCentre, kTop + kCentre);
        wheel(1);
    });
    EXPECT_NEAR(knob->currentValue(), 0.3f, 1e-6f);
    EXPECT_EQ(log.shape(), "BCE");

    drive([&] {
        keyDown(VK_SHIFT);
        wheel(-1);
        keyUp(VK_SHIFT);
    });
    EXPECT_NEAR(knob->currentValue(), 0.29f, 1e-6f);

    knob->assignValue(0.95f);
    log.clear();
    drive([&] { wheel(1); });
    EXPECT_EQ(knob->currentValue(), 1.0f);
    EXPECT_EQ(log.shape(), "BCE");

    // At the top already, a further notch changes nothing and reports nothing.
    refresh();
    log.clear();
    drive([&] { wheel(1); });
    EXPECT_EQ(log.shape(), "");
}

struct KeyCase {
    uint8_t virtualKey;
    uint8_t modifiers;
    int32_t answer;
    float expected;
};

TEST_F(KnobTest, ArrowKeysFromTheHostStepTheFocusedKnob)
{
    CKnob* knob = makeKnob(0.5f);
    frame->giveFocusTo(knob);
    const KeyCase cases[] = {
        {kKeyArrowUp, 0, 1, 0.6f},   {kKeyArrowRight, 0, 1, 0.7f}, {kKeyArrowLeft, 0, 1, 0.6f},
        {kKeyArrowDown, 0, 1, 0.5f}, {kKeyArrowUp, 1, 1, 0.51f},   {20, 0, -1, 0.51f},
    };
    for (const KeyCase& c : cases) {
        // A change back to the value last painted would count as no change.
        refresh();
        log.clear();
        KeyCodeRecord key{0, c.virtualKey, c.modifiers, {0, 0}};
        EXPECT_EQ(editor->keyPressed(&key), c.answer) << int(c.virtualKey);
        EXPECT_NEAR(knob->currentValue(), c.expected, 1e-5f) << int(c.virtualKey);
        EXPECT_EQ(log.shape(), c.answer == 1 ? "BCE" : "") << int(c.virtualKey);
    }
}

TEST_F(KnobTest, DerivedAnglesFollowANewArc)
{
    CKnob* knob = makeKnob(0.0f);
    // A quarter turn counter-clockwise from the right.
    knob->setArcStart(0.0f);
    knob->setArcSweep(1.5707964f);
    EXPECT_TRUE(knob->needsRedraw());
    EXPECT_NEAR(knob->valueForPoint(CPosition(40, 20)), 0.0f, 1e-5f);
    EXPECT_NEAR(knob->valueForPoint(CPosition(34, 6)), 0.5f, 1e-5f);
    EXPECT_NEAR(knob->valueForPoint(CPosition(20, 0)), 1.0f, 1e-5f);
    knob->assignValue(1.0f);
    CPosition tip;
    knob->pointForValue(tip);
    EXPECT_EQ(tip, CPosition(20, 3));
}

} // namespace
