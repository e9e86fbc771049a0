// Input as hands and hosts really give it, not as a patient harness does: taps whose press
// and release arrive together, clicks handled after their button came up again, keys with
// nothing focused; and the refresh cases that only show with neighbours and moves.

#include "tests/gui/GuiTestWindow.h"
#include "tests/gui/ModalInput.h"
#include "tests/gui/ViewProbe.h"

#include "gui/CHorizontalSwitch.h"
#include "gui/CKickButton.h"
#include "gui/CKnob.h"
#include "gui/CMovieButton.h"
#include "gui/COnOffButton.h"
#include "gui/CRockerSwitch.h"
#include "gui/CSlider.h"
#include "gui/CVerticalSwitch.h"
#include "host/KeyCodeRecord.h"

#include <functional>
#include <string>

namespace {

constexpr CRectangle kPlace{100, 60, 160, 100};
constexpr COLORREF kTrack = RGB(0, 60, 120);
constexpr COLORREF kHandle = RGB(250, 200, 0);

class FastInputTest : public GuiWindowTest {
protected:
    POINT onScreen(int x, int y)
    {
        POINT point{x, y};
        ClientToScreen(frame->nativeWindow(), &point);
        return point;
    }

    // Press and release queued together while this thread, the window's, is away from
    // its messages; then it takes them.
    void tapAt(int x, int y)
    {
        const POINT at = onScreen(x, y);
        moveCursorToScreen(at.x, at.y);
        pressLeftButton();
        releaseLeftButton();
        pumpFor(150);
    }

    // A 100 ms click while this thread is busy for 250 ms.
    void clickWhileBusy(int x, int y)
    {
        const POINT at = onScreen(x, y);
        ::clickWhileBusy(at.x, at.y);
        pumpFor(150);
    }

    CSlider* makeSlider(int32_t style)
    {
        return new CSliderHorizontal(kPlace, &listener, 5, CPosition(0, 0), kPlace.extentX(),
                                     solidBitmap(10, kPlace.extentY(), kHandle),
                                     solidBitmap(kPlace.extentX(), kPlace.extentY(), kTrack), CPosition(), style);
    }

    // The handle's left edge as drawn, along the slider's middle row.
    int handleLeft()
    {
        const int row = kPlace.top + kPlace.extentY() / 2;
        const std::vector<COLORREF> values = pixels(CRectangle(kPlace.left, row, kPlace.right, row + 1));
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] == kHandle)
                return int(i);
        return -1;
    }
};

} // namespace

TEST_F(FastInputTest, TapsAndLateClicksReachEveryKindOfControl)
{
    // Each control, given a quick press in its lower right quarter, answers in one edit bracket.
    const auto kinds = [this] {
        std::vector<std::pair<const char*, std::function<CControl*()>>> made;
        made.emplace_back("on/off button",
                          [this] { return new COnOffButton(kPlace, &listener, 1, filmstrip(60, 40, 2)); });
        made.emplace_back("kick button",
                          [this] { return new CKickButton(kPlace, &listener, 2, filmstrip(60, 40, 2), CPosition()); });
        made.emplace_back("movie button",
                          [this] { return new CMovieButton(kPlace, &listener, 3, filmstrip(60, 40, 2), CPosition()); });
        made.emplace_back("rocker switch", [this] {
            return new CRockerSwitch(kPlace, &listener, 4, filmstrip(60, 40, 3), CPosition(), 0);
        });
        made.emplace_back("vertical switch", [this] {
            return new CVerticalSwitch(kPlace, &listener, 5, filmstrip(60, 40, 4), CPosition());
        });
        made.emplace_back("horizontal switch", [this] {
            return new CHorizontalSwitch(kPlace, &listener, 6, filmstripAcross(60, 40, 4), CPosition());
        });
        made.emplace_back("slider", [this] { return makeSlider(kSliderFromLeft); });
        made.emplace_back("knob", [this] {
            return new CKnob(kPlace, &listener, 8, solidBitmap(60, 40, kTrack), nullptr, CPosition());
        });
        return made;
    }();
    const struct {
        const char* name;
        std::function<void(int, int)> give;
    } forms[] = {{"tap", [this](int x, int y) { tapAt(x, y); }},
                 {"click while busy", [this](int x, int y) { clickWhileBusy(x, y); }}};

    for (const auto& form : forms) {
        for (const auto& [name, make] : kinds) {
            CControl* control = add(make());
            refresh();
            log.clear();
            // A switch's last position, the slider's 0.82; a knob takes the press in a bracket
            // of its own and keeps its value until the pointer moves.
            form.give(kPlace.left + 45, kPlace.top + 30);
            const bool knob = std::string(name) == "knob";
            EXPECT_EQ(log.count(GuiEvent::Changed) >= 1, !knob)
                << form.name << " on the " << name << ": " << log.shape();
            EXPECT_EQ(log.count(GuiEvent::Begin), 1) << form.name << " on the " << name << ": " << log.shape();
            EXPECT_EQ(log.count(GuiEvent::End), 1) << form.name << " on the " << name << ": " << log.shape();
            // Knobs and sliders take the focus; the frame must not keep a removed one.
            frame->giveFocusTo(nullptr);
            frame->removeChild(control, true);
        }
    }
}

TEST_F(FastInputTest, AControlWithoutATagNeverBracketsAnEdit)
{
    // Tag -1 is no parameter: the host must hear of no edit of it, by key or wheel.
    auto* knob = add(new CKnob(kPlace, &listener, -1, solidBitmap(60, 40, kTrack), nullptr, CPosition()));
    knob->assignValue(0.5f);
    refresh();
    frame->giveFocusTo(knob);
    KeyCodeRecord up{0, kKeyArrowUp, 0, {0, 0}};
    EXPECT_EQ(frame->onKeyPressed(up), 1) << "the focused knob takes the key";
    EXPECT_TRUE(knob->onWheelTurn(nullptr, CPosition(kPlace.left + 5, kPlace.top + 5), 1.0f));
    EXPECT_GT(knob->currentValue(), 0.5f);
    EXPECT_EQ(log.count(GuiEvent::Begin), 0) << log.shape();
    EXPECT_EQ(log.count(GuiEvent::End), 0) << log.shape();
}

TEST_F(FastInputTest, DirtyViewsThatTouchOrOverlapAreAllDrawnInOnePass)
{
    // Two switches side by side change in one idle pass; the first one's repaint reaches
    // into the second, which must still be drawn whole.
    const struct {
        const char* layout;
        CRectangle first;
        CRectangle second;
    } cases[] = {
        {"touching", CRectangle(40, 100, 80, 130), CRectangle(80, 100, 120, 130)},
        {"overlapping", CRectangle(40, 100, 80, 130), CRectangle(70, 100, 110, 130)},
        {"touching, reversed", CRectangle(80, 100, 120, 130), CRectangle(40, 100, 80, 130)},
    };
    for (const auto& row : cases) {
        auto* first = add(new COnOffButton(row.first, &listener, 1, filmstrip(40, 30, 2)));
        auto* second = add(new COnOffButton(row.second, &listener, 2, filmstrip(40, 30, 2)));
        refresh();
        ASSERT_EQ(frameAt(row.second.right - 5, row.second.top + 15), 0) << row.layout;
        first->assignValue(1.0f);
        second->assignValue(1.0f);
        refresh();
        EXPECT_EQ(frameAt(row.first.left + 5, row.first.top + 15), 1) << row.layout;
        EXPECT_EQ(frameAt(row.second.right - 5, row.second.top + 15), 1) << row.layout;
        EXPECT_EQ(frameAt(row.second.right - 5, row.second.bottom - 3), 1) << row.layout;
        EXPECT_FALSE(frame->needsRedraw()) << row.layout;
        frame->removeChild(first, true);
        frame->removeChild(second, true);
        frame->repaintView(nullptr);
    }
}

TEST_F(FastInputTest, AMovedViewLeavesNoPictureBehind)
{
    const CRectangle from(40, 40, 80, 80);
    const CRectangle to(140, 40, 180, 80);
    auto* probe = add(new ViewProbe(from, kRedCColor));
    refresh();
    ASSERT_EQ(pixel(60, 60), RGB(255, 0, 0));
    probe->setBounds(to);
    refresh();
    pumpFor(50);
    EXPECT_EQ(pixel(60, 60), kBackdrop) << "the old place shows the background again";
    EXPECT_EQ(pixel(160, 60), RGB(255, 0, 0));
}

TEST_F(FastInputTest, ASliderWithoutAnOriginBitDrawsItsHandleWhereItIsDragged)
{
    // Styles with and without an origin bit: the handle's middle lands under the click.
    const struct {
        const char* name;
        int32_t style;
    } cases[] = {{"no origin bit", 0}, {"from the left", kSliderFromLeft}, {"from the right", kSliderFromRight}};
    for (const auto& row : cases) {
        CSlider* slider = add(makeSlider(row.style));
        refresh();
        drive([&] { click(kPlace.left + 40, kPlace.top + 10); });
        refresh();
        EXPECT_NEAR(handleLeft(), 40 - 5, 2) << row.name << ", value " << slider->currentValue();
        frame->giveFocusTo(nullptr);
        frame->removeChild(slider, true);
        frame->repaintView(nullptr);
    }
}
