/*
 * Checks the behaviour that CControl gives its subclasses: when a control needs a redraw, how a
 * reset click is reported to the listener, how second clicks are timed, how values are clamped and
 * which class names a control answers to. Some tests keep a PlainControl on the stack without a
 * frame, others hand it to the window fixture through add. A redraw is due while the drawn value
 * differs from the current one, so the tests assign, check, paint and check again. Reports land in
 * the fixture's log, whose shape has one letter per event, such as BCE for begin, change and end.
 */
#include "tests/gui/GuiTestWindow.h"

#include "editor/AboutView.h"
#include "gui/CAnimKnob.h"
#include "gui/CAutoAnimation.h"
#include "gui/CHorizontalSwitch.h"
#include "gui/CKickButton.h"
#include "gui/CMovieBitmap.h"
#include "gui/CMovieButton.h"
#include "gui/COnOffButton.h"
#include "gui/CRockerSwitch.h"
#include "gui/CSlider.h"
#include "gui/CSpecialDigit.h"
#include "gui/CSplashScreen.h"
#include "gui/CTextEdit.h"
#include "gui/CVerticalSwitch.h"
#include "gui/CVuMeter.h"
#include "gui/SystemClock.h"

#include <limits>
#include <memory>
#include <string>

namespace {

// The smallest concrete control: it only records that it was painted.
class PlainControl : public CControl {
public:
    PlainControl(CValueListener* listener) : CControl(CRectangle(10, 10, 30, 30), listener, 7, nullptr) {}
    // Clearing the mark makes the drawn value equal to the current one. The surface is not
    // touched, so the tests may paint with a null pointer.
    void paint(CDrawSurface*) override { markForRedraw(false); }
};

class ControlTest : public GuiWindowTest {};

// The time that fakeTickCount hands out. It stands still until a test assigns it, so click
// distances are exact.
uint32_t gFakeTicks = 0;
uint32_t fakeTickCount()
{
    return gFakeTicks;
}

TEST_F(ControlTest, NewControlIsDirtyUntilItsFirstPainting)
{
    PlainControl control(&listener);
    EXPECT_EQ(control.drawnValue(), 1.0f);
    EXPECT_EQ(control.currentValue(), 0.0f);
    EXPECT_TRUE(control.needsRedraw());
    control.paint(nullptr);
    EXPECT_FALSE(control.needsRedraw());
    control.assignValue(0.25f);
    EXPECT_TRUE(control.needsRedraw());
    control.paint(nullptr);
    EXPECT_FALSE(control.needsRedraw());

    // A value that is not a number never equals what was painted.
    control.assignValue(std::numeric_limits<float>::quiet_NaN());
    control.paint(nullptr);
    EXPECT_TRUE(control.needsRedraw());
}

// The mark is a drawn value that differs from the current one: -1 as a rule, but 0 when the value
// is itself -1, because -1 would then look painted. For 0.4 the drawn value goes to -1, and
// clearing the mark brings it back to 0.4.
TEST_F(ControlTest, MarkingForRedrawMovesTheDrawnValueAwayFromTheValue)
{
    PlainControl control(&listener);
    const struct {
        float value;
        float drawn;
    } cases[] = {{-1.0f, 0.0f}, {0.0f, -1.0f}, {0.4f, -1.0f}, {1.0f, -1.0f}};
    for (const auto& c : cases) {
        control.assignValue(c.value);
        control.markForRedraw(true);
        EXPECT_EQ(control.drawnValue(), c.drawn) << c.value;
        EXPECT_TRUE(control.needsRedraw());
        control.markForRedraw(false);
        EXPECT_EQ(control.drawnValue(), c.value);
        EXPECT_FALSE(control.needsRedraw());
    }
}

TEST_F(ControlTest, ResetNeedsExactlyLeftButtonAndControl)
{
    auto* control = add(new PlainControl(&listener));
    control->assignValue(0.9f);
    refresh();
    log.clear();
    // An extra Shift, a missing Control and the wrong button each fail. The button word has to
    // match as a whole, and a refused click leaves neither a new value nor a begin or end in the
    // log.
    EXPECT_FALSE(control->resetOnControlClick(nullptr, kButtonLeft | kModifierControl | kModifierShift));
    EXPECT_FALSE(control->resetOnControlClick(nullptr, kButtonLeft));
    EXPECT_FALSE(control->resetOnControlClick(nullptr, kButtonRight | kModifierControl));
    EXPECT_EQ(control->currentValue(), 0.9f);
    EXPECT_EQ(log.shape(), "");

    EXPECT_TRUE(control->resetOnControlClick(nullptr, kButtonLeft | kModifierControl));
    EXPECT_EQ(control->currentValue(), 0.5f);
    EXPECT_EQ(log.shape(), "BCE");
    // Event 1 is the change between begin and end, and it already carries the reset value.
    EXPECT_EQ(log.events()[1].value, 0.5f);

    // Already at the reset value and painted: the bracket comes, the report does not.
    refresh();
    log.clear();
    EXPECT_TRUE(control->resetOnControlClick(nullptr, kButtonLeft | kModifierControl));
    EXPECT_EQ(log.shape(), "BE");
}

TEST_F(ControlTest, SecondClickMustComeStrictlyWithinTheDelay)
{
    auto* control = add(new PlainControl(&listener));
    control->setSecondClickDelay(500);
    SystemClock::tickCount = &fakeTickCount;
    // With a delay of 500, a gap of 400 or 499 counts and a gap of exactly 500 does not.
    const struct {
        uint32_t first;
        uint32_t second;
        bool isSecond;
    } cases[] = {{1000, 1400, true}, {1000, 1500, false}, {1000, 1499, true}};
    uint32_t base = 0;
    for (const auto& c : cases) {
        base += 10000; // far from the clicks before
        gFakeTicks = base + c.first;
        EXPECT_FALSE(control->isSecondClick());
        gFakeTicks = base + c.second;
        EXPECT_EQ(control->isSecondClick(), c.isSecond) << c.first << " then " << c.second;
    }
    // A click that counted as a second one starts over.
    gFakeTicks = base + 20000;
    // This click is the first of a new pair. The one 100 ticks later completes it, and the one at
    // 20200 is again a first click although it follows by only 100 ticks.
    control->isSecondClick();
    gFakeTicks = base + 20100;
    ASSERT_TRUE(control->isSecondClick());
    gFakeTicks = base + 20200;
    EXPECT_FALSE(control->isSecondClick());
    // The tick source is shared beyond this test, so the real clock has to be put back for the
    // tests that follow.
    SystemClock::useSystem();
}

TEST_F(ControlTest, WithoutAFrameNoClickIsASecondClick)
{
    PlainControl control(&listener);
    EXPECT_GE(control.secondClickDelay(), 250);
    // The three calls come right after one another, so timing alone would make the second one
    // count. The absent frame is what rules it out.
    EXPECT_FALSE(control.isSecondClick());
    EXPECT_FALSE(control.isSecondClick());
    EXPECT_FALSE(control.isSecondClick());
}

TEST_F(ControlTest, FramelessControlResetsAndReportsWithoutBrackets)
{
    PlainControl control(&listener);
    control.assignValue(0.1f);
    // Painting first makes the drawn value 0.1, so the reset to 0.5 is a real change and gets its
    // report.
    control.paint(nullptr);
    EXPECT_TRUE(control.resetOnControlClick(nullptr, kButtonLeft | kModifierControl));
    control.pumpIdle();
    EXPECT_EQ(log.shape(), "C");
}

TEST_F(ControlTest, ClampKeepsTheValueWithinLowestAndHighest)
{
    // The range is 0 to 1 until it is set. Both limits belong to it, so 1.0 stays as it is, and
    // after the limits move to -1 and 2 a value of -3 stops at -1.
    PlainControl control(&listener);
    const struct {
        float value;
        float clamped;
    } cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        control.assignValue(c.value);
        control.clampValue();
        EXPECT_EQ(control.currentValue(), c.clamped) << c.value;
    }
    control.setLowest(-1.0f);
    control.setHighest(2.0f);
    control.assignValue(-3.0f);
    control.clampValue();
    EXPECT_EQ(control.currentValue(), -1.0f);
}

TEST_F(ControlTest, ClassNamesFollowTheFamilyTree)
{
    CBitmap* strip = filmstrip(20, 20, 2);
    const int32_t places[] = {0};
    std::vector<std::pair<std::unique_ptr<CView, void (*)(CView*)>, std::vector<std::string>>> views;
    // Takes over the caller's reference to the view. The deleter calls release instead of delete,
    // so the views go the reference-counted way when the vector is destroyed.
    auto keep = [&](CView* view, std::vector<std::string> names) {
        views.emplace_back(std::unique_ptr<CView, void (*)(CView*)>(view, [](CView* v) { v->release(); }),
                           std::move(names));
    };
    const CRectangle r(0, 0, 20, 20);
    const CPosition o;
    keep(new CKnob(r, nullptr, 0, strip, nullptr, o), {"CKnob"});
    keep(new CAnimKnob(r, nullptr, 0, strip, o), {"CAnimKnob", "CKnob"});
    keep(new COnOffButton(r, nullptr, 0, strip), {"COnOffButton"});
    keep(new CKickButton(r, nullptr, 0, strip, o), {"CKickButton"});
    keep(new CVerticalSwitch(r, nullptr, 0, strip, o), {"CVerticalSwitch"});
    keep(new CHorizontalSwitch(r, nullptr, 0, strip, o), {"CHorizontalSwitch"});
    keep(new CRockerSwitch(r, nullptr, 0, strip, o, 0), {"CRockerSwitch"});
    keep(new CMovieButton(r, nullptr, 0, strip, o), {"CMovieButton"});
    keep(new CMovieBitmap(r, nullptr, 0, strip, o), {"CMovieBitmap"});
    keep(new CAutoAnimation(r, nullptr, 0, strip, o), {"CAutoAnimation"});
    keep(new CParamDisplay(r, nullptr, 0), {"CParamDisplay"});
    keep(new CTextEdit(r, nullptr, 0, nullptr, nullptr, 0), {"CTextEdit", "CParamDisplay"});
    keep(new CSpecialDigit(r, nullptr, 0, 0, 1, places, places, 5, 5, strip), {"CSpecialDigit"});
    keep(new CSliderVertical(r, nullptr, 0, o, 20, nullptr, strip, o, 64), {"CSlider"});
    keep(new CSliderHorizontal(r, nullptr, 0, o, 20, nullptr, strip, o, 8), {"CSlider"});
    keep(new CVuMeter(r, strip, strip, 10, 2), {"CVuMeter"});
    keep(new CSplashScreen(r, nullptr, 0, strip, r, o), {"CSplashScreen"});
    keep(new AboutView(r, nullptr, 24, strip, r, o, o, "x"), {"CSplashScreen"});
    // None of the views may answer to these. The sliders answer to CSlider but not to
    // CSliderVertical, and Knob shows that part of a name is no match.
    const std::vector<std::string> others = {"CViewContainer", "CFrame", "COptionMenu", "CSliderVertical", "Knob"};
    for (auto& [view, names] : views) {
        EXPECT_TRUE(view->isKindOf("CControl"));
        EXPECT_TRUE(view->isKindOf("CView"));
        for (const std::string& name : names) {
            EXPECT_TRUE(view->isKindOf(name.c_str())) << name;
            // The temporary string has the same text at another address, so a comparison of
            // pointers would fail here.
            EXPECT_TRUE(view->isKindOf(std::string(name).c_str())) << "by content";
        }
        for (const std::string& name : others)
            EXPECT_FALSE(view->isKindOf(name.c_str())) << names.front() << " is no " << name;
    }
    // Siblings are not each other.
    EXPECT_FALSE(views[2].first->isKindOf("CKnob"));
    // Kinship runs one way: a CAnimKnob is a CKnob, but not the reverse. The indexes follow the
    // order of the keep calls above, so a view inserted there shifts them.
    EXPECT_FALSE(views[0].first->isKindOf("CAnimKnob"));
    EXPECT_FALSE(views[10].first->isKindOf("CTextEdit"));
}

} // namespace
