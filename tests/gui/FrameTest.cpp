// The frame in a real child window of a test host window: window class, paint and mouse
// messages, modal and focused views, refresh gating, resizing with the host's windows,
// cursor shapes.

#include "gui/CFrame.h"
#include "gui/COffscreenSurface.h"
#include "gui/FocusedViewHooks.h"
#include "gui/MouseButtons.h"
#include "host/KeyCodeRecord.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ViewProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Drives a CFrame in a live child window and checks it through pixels read back from the screen,
// the calls recorded by ViewProbe children, and a journal that named probes share, which gives the
// order of calls across views. The fixture builds a host window and then a frame inside it. Posted
// or injected input waits until pumpPendingMessages runs, while SendMessageA and direct calls on
// the frame take effect at once. Paint checks share one pattern: stain the window with a colour no
// view uses, trigger a redraw, then see which pixels lost the stain.
constexpr COLORREF kRed = RGB(255, 0, 0);
// Magenta is neither the backdrop nor a probe colour, so a pixel that still shows it was not
// redrawn.
constexpr COLORREF kStale = RGB(255, 0, 255);

// Outer size from the window rectangle, borders included; for a window without borders this equals
// the client size.
SIZE windowSize(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Paints straight to the window behind the frame's back. GetDC leaves the update region alone, so
// a paint message that was pending before still arrives afterwards, and no new one is caused.
void stain(HWND window)
{
    HDC deviceContext = GetDC(window);
    HBRUSH brush = CreateSolidBrush(kStale);
    // Larger than the windows used here; the device context clips the fill to the client area.
    RECT all{0, 0, 2000, 2000};
    FillRect(deviceContext, &all, brush);
    // The brush was handed to FillRect and never selected into the device context, so it can be
    // deleted before the context is released.
    DeleteObject(brush);
    ReleaseDC(window, deviceContext);
}

// Fixture with a 240 x 160 frame inside a 300 x 220 host. The frame gets no editor (the null third
// argument), so tests call refreshDirty themselves when they want an idle pass.
class FrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new CFrame(CRectangle(0, 0, 240, 160), host.handle(), nullptr);
        frame->setBackdropColour(kGreyCColor);
    }
    // Releases the frame while the host window and the journal still exist, since members are
    // destroyed only after TearDown. A test that releases the frame itself must set the pointer to
    // null, or it would be released twice.
    void TearDown() override
    {
        if (frame)
            frame->release();
    }

    // Adds a probe to the frame and returns a borrowed pointer: the tests do not release it.
    // Bounds are in frame coordinates. A probe writes "name:event" entries to the journal, so
    // views whose order matters need different names.
    ViewProbe* addProbe(const CRectangle& bounds, const char* name = "", CColor colour = kRedCColor)
    {
        auto* probe = new ViewProbe(bounds, colour);
        probe->name = name;
        probe->journal = &journal;
        frame->addChild(probe);
        return probe;
    }

    // Screen position of the frame's client corner. Injected mouse input and wheel messages use
    // screen coordinates, while the probes report frame coordinates; adding this origin converts
    // from the second to the first.
    POINT frameOnScreen() const
    {
        POINT origin{0, 0};
        ClientToScreen(frame->nativeWindow(), &origin);
        return origin;
    }

    TestHostWindow host{300, 220};
    CFrame* frame = nullptr;
    std::vector<std::string> journal;
};

}

// Checks what a host can see of the window right after construction, before any message is pumped.
TEST_F(FrameTest, CreatesAVisibleChildWindowOfItsOwnClass)
{
    HWND window = frame->nativeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), host.handle());
    char className[256] = {};
    GetClassNameA(window, className, sizeof(className));
    char expected[64];
    // The class name is the module handle's low 32 bits in hex after "Plugin": a module at
    // 0x140000000 gives "Plugin40000000". Two modules loaded in one process thus normally register
    // different names.
    std::snprintf(expected, sizeof(expected), "Plugin%x", unsigned(uintptr_t(GetModuleHandleA(nullptr))));
    EXPECT_STREQ(className, expected);
    EXPECT_STREQ(CFrame::windowClassName(), expected);
    char title[64] = {};
    GetWindowTextA(window, title, sizeof(title));
    EXPECT_STREQ(title, "Window");
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_TRUE(style & WS_VISIBLE);
    EXPECT_EQ(windowSize(window).cx, 240);
    EXPECT_EQ(windowSize(window).cy, 160);
    // The window carries its frame's address in its user data, which ties a message for the window
    // to the right object.
    EXPECT_EQ(reinterpret_cast<CFrame*>(GetWindowLongPtrA(window, GWLP_USERDATA)), frame);
    EXPECT_TRUE(frame->isDropEnabled());
    EXPECT_TRUE(frame->isOpen());
    EXPECT_EQ(frame->getOwningFrame(), frame);
    EXPECT_EQ(frame->getParentContainer(), nullptr);
    EXPECT_FALSE(frame->openHostWindow(CPosition(0, 0)));
    EXPECT_FALSE(frame->closeHostWindow());
    EXPECT_EQ(frame->tickCount(), 0u) << "no editor, no clock";
}

// The window class is counted per frame. With only the fixture's frame alive the count runs 1, 2
// with the second frame, 1 after the first release and 0 after the last.
TEST_F(FrameTest, TwoFramesShareOneWindowClassUntilBothAreGone)
{
    const int32_t before = CFrame::windowClassUseCount();
    TestHostWindow otherHost(200, 100, 0, 240);
    CFrame* other = new CFrame(CRectangle(0, 0, 100, 50), otherHost.handle(), nullptr);
    EXPECT_EQ(CFrame::windowClassUseCount(), before + 1);
    char first[256] = {};
    char second[256] = {};
    GetClassNameA(frame->nativeWindow(), first, sizeof(first));
    GetClassNameA(other->nativeWindow(), second, sizeof(second));
    EXPECT_STREQ(first, second);

    WNDCLASSA info{};
    frame->release();
    // Keeps TearDown from releasing the frame a second time.
    frame = nullptr;
    EXPECT_EQ(CFrame::windowClassUseCount(), before);
    // The class must outlive the frame that was created first, because the other window still
    // belongs to it.
    EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), CFrame::windowClassName(), &info));
    other->release();
    EXPECT_EQ(CFrame::windowClassUseCount(), before - 1);
    // Only when the fixture's frame was the sole user at the start does the last release bring the
    // count to zero; otherwise the class rightly stays registered.
    if (before == 1) {
        EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), CFrame::windowClassName(), &info));
    }
}

// Uses no fixture, because the fixture would supply the very parent window this case has to do
// without.
TEST(FrameWithoutParent, MakesNoWindowAndCannotTakeDrops)
{
    CFrame* frame = new CFrame(CRectangle(0, 0, 50, 50), nullptr, nullptr);
    EXPECT_EQ(frame->nativeWindow(), nullptr);
    EXPECT_FALSE(frame->enableDrop(true));
    EXPECT_TRUE(frame->enableDrop(false)) << "off and staying off";
    EXPECT_FALSE(frame->isDropEnabled());
    EXPECT_FALSE(frame->getWindowArea(nullptr));
    frame->release();
}

// An idle refresh is held back until the window has had its first paint message. Until then a
// dirty view keeps its mark, so the redraw is postponed and not lost.
TEST_F(FrameTest, IdleRefreshDrawsNothingBeforeTheFirstPaint)
{
    ViewProbe* probe = addProbe(CRectangle(10, 10, 50, 50));
    ASSERT_TRUE(frame->firstPaintPending());
    // Staining now makes a premature draw visible: if refreshDirty drew, the probe's pixel would
    // turn red.
    stain(frame->nativeWindow());
    frame->refreshDirty();
    EXPECT_EQ(probe->paints, 0);
    EXPECT_TRUE(probe->needsRedraw());
    EXPECT_EQ(windowPixel(frame->nativeWindow(), 30, 30), kStale);

    // The window was created visible: its first paint message ends the wait.
    pumpPendingMessages();
    EXPECT_FALSE(frame->firstPaintPending());
    EXPECT_EQ(windowPixel(frame->nativeWindow(), 30, 30), kRed);
    EXPECT_EQ(windowPixel(frame->nativeWindow(), 100, 100), RGB(127, 127, 127));

    stain(frame->nativeWindow());
    probe->markForRedraw(true);
    frame->refreshDirty();
    EXPECT_EQ(windowPixel(frame->nativeWindow(), 30, 30), kRed);
    EXPECT_FALSE(probe->needsRedraw());
    // Only the dirty child's area: the rest stays as it was.
    EXPECT_EQ(windowPixel(frame->nativeWindow(), 100, 100), kStale);

    // Compared as a difference, since the number of paints so far depends on how many paint
    // messages the system sent.
    const int paints = probe->paints;
    frame->refreshDirty();
    EXPECT_EQ(probe->paints, paints) << "nothing dirty, nothing drawn";
}

// When the frame itself is dirty, one refresh covers the backdrop as well as the children and
// clears the marks of both. The pixel at (100, 100) lies outside the probe, so only a repaint of
// the whole frame can remove its stain.
TEST_F(FrameTest, DirtyFrameRepaintsWholeOnRefresh)
{
    ViewProbe* probe = addProbe(CRectangle(10, 10, 50, 50));
    pumpPendingMessages();
    stain(frame->nativeWindow());
    frame->markForRedraw(true);
    frame->refreshDirty();
    EXPECT_EQ(windowPixel(frame->nativeWindow(), 100, 100), RGB(127, 127, 127));
    EXPECT_EQ(windowPixel(frame->nativeWindow(), 30, 30), kRed);
    EXPECT_FALSE(frame->needsRedraw());
    EXPECT_FALSE(probe->needsRedraw());
}

// Only a direct child can be painted alone. For a deeper view the frame paints everything, which
// is why the call for the nested probe also raises the direct one's count from 1 to 2.
TEST_F(FrameTest, RepaintViewDrawsADirectChildOrElseTheWholeFrame)
{
    ViewProbe* direct = addProbe(CRectangle(10, 10, 50, 50));
    auto* container = new CViewContainer(CRectangle(100, 10, 200, 110), frame, nullptr);
    frame->addChild(container);
    auto* nested = new ViewProbe(CRectangle(0, 0, 20, 20), kRedCColor);
    container->addChild(nested);
    pumpPendingMessages();
    // The first paint message has drawn both probes already; the counts start again from here.
    direct->paints = 0;
    nested->paints = 0;
    frame->repaintView(direct);
    EXPECT_EQ(direct->paints, 1);
    EXPECT_EQ(nested->paints, 0);
    frame->repaintView(nested);
    EXPECT_EQ(direct->paints, 2);
    EXPECT_EQ(nested->paints, 1);
    // Asking the nested view itself reaches it through its container.
    nested->repaintNow();
    EXPECT_EQ(nested->paints, 2);
}

// Sends a click through the system's input queue, so cursor position, message translation and hit
// testing are all exercised, unlike the tests that call onClick directly.
TEST_F(FrameTest, RealClickReachesTheChildUnderTheCursorWithItsButtons)
{
    ViewProbe* probe = addProbe(CRectangle(40, 30, 90, 80), "probe");
    pumpPendingMessages();
    const POINT origin = frameOnScreen();
    moveCursorTo(origin.x + 50, origin.y + 45);
    pressLeftButton();
    pumpPendingMessages(); // WM_LBUTTONDOWN, handled while the button is still down
    releaseLeftButton();
    pumpPendingMessages();
    ASSERT_EQ(probe->sequence(), "click");
    // Children receive frame coordinates, not positions relative to their own corner: the probe
    // starts at (40, 30), yet it hears (50, 45) and not (10, 15).
    EXPECT_EQ(probe->calls[0].where, CPosition(50, 45));
    // The mask drops modifier bits, so a key held on the keyboard does not matter to the
    // comparison.
    EXPECT_EQ(probe->calls[0].buttons & (kButtonLeft | kButtonRight | kButtonMiddle), kButtonLeft);
}

// The order matters to text fields: the focused view must hear that it lost the focus, and can
// store its text, before the clicked view acts. The shared journal shows the order across the two
// probes.
TEST_F(FrameTest, ClickEndsTextEditingBeforeItReachesTheChild)
{
    ViewProbe* field = addProbe(CRectangle(0, 0, 30, 30), "field");
    ViewProbe* knob = addProbe(CRectangle(40, 40, 80, 80), "knob");
    frame->giveFocusTo(field);
    EXPECT_EQ(frame->focusedView(), field);
    frame->onClick(nullptr, CPosition(50, 50), kButtonLeft);
    EXPECT_EQ(journal, (std::vector<std::string>{"field:lose", "knob:click"}));
    EXPECT_EQ(frame->focusedView(), nullptr);
    EXPECT_EQ(knob->calls[0].where, CPosition(50, 50));
}

// A view told of its loss already sees its successor as the focused view, or null if there is
// none. A handler may therefore ask the frame who has the focus now.
TEST_F(FrameTest, GivingFocusTellsThePreviousViewAfterTheChange)
{
    ViewProbe* first = addProbe(CRectangle(0, 0, 10, 10), "first");
    ViewProbe* second = addProbe(CRectangle(0, 0, 10, 10), "second");
    // Each view notes whom the frame names as focused when it hears that it lost the focus.
    std::vector<CView*> focusedWhenTold;
    first->onLoseFocus = [&] { focusedWhenTold.push_back(frame->focusedView()); };
    second->onLoseFocus = [&] { focusedWhenTold.push_back(frame->focusedView()); };
    frame->giveFocusTo(first);
    // The first focus has no predecessor, so nobody is told.
    EXPECT_TRUE(journal.empty());
    frame->giveFocusTo(second);
    EXPECT_EQ(journal, (std::vector<std::string>{"first:lose"}));
    EXPECT_EQ(frame->focusedView(), second);
    frame->giveFocusTo(nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"first:lose", "second:lose"}));
    EXPECT_EQ(frame->focusedView(), nullptr);
    EXPECT_EQ(focusedWhenTold, (std::vector<CView*>{second, nullptr})) << "told after the change";
}

// Covers a focused view removed directly, one removed along with the container around it, and the
// removal of an unrelated view.
TEST_F(FrameTest, RemovingTheFocusedViewOrItsContainerTakesTheFocusAway)
{
    // Without this the frame keeps a freed view as its focus, and the next click tells it so.
    ViewProbe* field = addProbe(CRectangle(0, 0, 30, 30), "field");
    frame->giveFocusTo(field);
    frame->removeChild(field, true);
    EXPECT_EQ(frame->focusedView(), nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"field:lose"}));

    auto* panel = new CViewContainer(CRectangle(0, 0, 100, 100), frame, nullptr);
    frame->addChild(panel);
    auto* inner = new ViewProbe(CRectangle(10, 10, 40, 40), kRedCColor);
    inner->name = "inner";
    inner->journal = &journal;
    panel->addChild(inner);
    ViewProbe* kept = addProbe(CRectangle(120, 0, 150, 30), "kept");
    frame->giveFocusTo(inner);
    // The frame is handed only the panel, so it has to notice that its focused view sits inside
    // it. The inner view is told while it still exists.
    frame->removeChild(panel, true);
    EXPECT_EQ(frame->focusedView(), nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"field:lose", "inner:lose"}));

    // Removing a view that does not hold the focus leaves it where it is.
    ViewProbe* other = addProbe(CRectangle(0, 40, 30, 70), "other");
    frame->giveFocusTo(kept);
    frame->removeChild(other, true);
    EXPECT_EQ(frame->focusedView(), kept);
    // No child is left at (5, 5), but a click on the empty backdrop ends editing too.
    frame->onClick(nullptr, CPosition(5, 5), kButtonLeft);
    EXPECT_EQ(journal.back(), "kept:lose");
}

// Follows one modal session: beginning it, clicks inside and outside, a refused second session, a
// key, and the end.
TEST_F(FrameTest, ModalViewTakesClicksOnlyInsideItselfAndIsAddedOnTop)
{
    ViewProbe* below = addProbe(CRectangle(0, 0, 200, 150), "below");
    auto* modal = new ViewProbe(CRectangle(50, 50, 100, 100), kRedCColor);
    modal->name = "modal";
    modal->journal = &journal;
    EXPECT_TRUE(frame->beginModal(modal));
    EXPECT_EQ(frame->modalView(), modal);
    EXPECT_EQ(frame->childAt(frame->childCount() - 1), modal);
    // The answer does not depend on the cursor, which this test never places.
    EXPECT_EQ(frame->viewUnderCursor(), modal);

    // The point lies inside the probe below, which would get the click if there were no modal
    // view.
    frame->onClick(nullptr, CPosition(10, 10), kButtonLeft);
    EXPECT_TRUE(journal.empty()) << "a click outside the modal view does nothing";
    frame->onClick(nullptr, CPosition(60, 70), kButtonLeft);
    EXPECT_EQ(journal, (std::vector<std::string>{"modal:click"}));
    EXPECT_EQ(modal->calls[0].where, CPosition(60, 70));

    auto* another = new ViewProbe(CRectangle(0, 0, 10, 10), kRedCColor);
    // A second session is refused while one runs, and the refused view does not join the tree; it
    // still belongs to the caller, who releases it.
    EXPECT_FALSE(frame->beginModal(another));
    EXPECT_EQ(frame->modalView(), modal);
    another->release();

    // Keys: the modal view before the children.
    KeyCodeRecord key{0, 0x25, 0, {0, 0}};
    modal->keyAnswer = 4;
    // The view's answer is passed back unchanged, so the caller sees 4 and not just a yes or no.
    EXPECT_EQ(frame->onKeyPressed(key), 4);
    EXPECT_TRUE(below->calls.empty());

    // Ending it takes it out of the tree without releasing it.
    const int32_t references = modal->referenceCount();
    EXPECT_TRUE(frame->beginModal(nullptr));
    EXPECT_EQ(frame->modalView(), nullptr);
    EXPECT_FALSE(frame->hasChild(modal));
    EXPECT_EQ(modal->referenceCount(), references - 1);
    modal->release();
    // The same point that was ignored during the session reaches the probe below again.
    frame->onClick(nullptr, CPosition(10, 10), kButtonLeft);
    EXPECT_EQ(below->sequence(), "click");
}

// An answer of -1 means the key was not taken. The frame asks the focused view first and goes on
// to the modal view only after a -1; ordinary children are not asked.
TEST_F(FrameTest, KeysGoToTheFocusedViewThenTheModalViewAndNoOtherChild)
{
    ViewProbe* child = addProbe(CRectangle(0, 0, 10, 10), "child");
    ViewProbe* focused = addProbe(CRectangle(20, 0, 30, 10), "focused");
    auto* modal = new ViewProbe(CRectangle(40, 0, 50, 10), kRedCColor);
    modal->name = "modal";
    modal->journal = &journal;
    child->keyAnswer = 1;
    KeyCodeRecord key{0, 0x26, 0, {0, 0}};
    // With nothing focused and nothing modal the host keeps the key, though a child would take it.
    EXPECT_EQ(frame->onKeyPressed(key), -1);
    EXPECT_EQ(frame->onKeyReleased(key), -1);
    EXPECT_TRUE(journal.empty());

    frame->beginModal(modal);
    frame->giveFocusTo(focused);
    EXPECT_EQ(frame->onKeyReleased(key), -1);
    EXPECT_EQ(journal, (std::vector<std::string>{"focused:keyup", "modal:keyup"}));
    journal.clear();
    // Once the focused view answers 1 the search ends, so the modal view has no entry in the
    // journal.
    focused->keyAnswer = 1;
    EXPECT_EQ(frame->onKeyPressed(key), 1);
    EXPECT_EQ(journal, (std::vector<std::string>{"focused:key"}));
}

// A focused view may end the modal session on a key it then declines (a menu closed by
// Escape): the key must not go on to the view that left, which may be freed by then.
TEST_F(FrameTest, KeyIsNotOfferedToAModalViewEndedWhileTheFocusedViewHadIt)
{
    ViewProbe* focused = addProbe(CRectangle(20, 0, 30, 10), "focused");
    auto* modal = new ViewProbe(CRectangle(40, 0, 50, 10), kRedCColor);
    modal->name = "modal";
    modal->journal = &journal;
    // Ends the session from inside the key handler, while the frame is still delivering the key.
    focused->onKey = [this] { frame->beginModal(nullptr); };
    struct Route {
        int32_t (CFrame::*deliver)(KeyCodeRecord&);
        const char* heard;
    };
    const Route routes[] = {{&CFrame::onKeyPressed, "focused:key"}, {&CFrame::onKeyReleased, "focused:keyup"}};
    for (const Route& route : routes) {
        // The same modal view can start again on the second turn, because ending the session
        // leaves the test's own reference in place.
        ASSERT_TRUE(frame->beginModal(modal));
        frame->giveFocusTo(focused);
        journal.clear();
        KeyCodeRecord key{0x1B, 0, 0, {0, 0}};
        EXPECT_EQ((frame->*route.deliver)(key), -1) << route.heard;
        EXPECT_EQ(journal, (std::vector<std::string>{route.heard}));
        EXPECT_EQ(frame->modalView(), nullptr);
    }
    modal->release();
}

// The wheel distance is the signed high word of the first parameter, divided by WHEEL_DELTA (120):
// -120 gives -1 and 240 gives 2. Toward the user is negative.
TEST_F(FrameTest, WheelMessageOfOneNotchTowardTheUserGivesMinusOne)
{
    ViewProbe* probe = addProbe(CRectangle(40, 30, 90, 80), "probe");
    pumpPendingMessages();
    const POINT origin = frameOnScreen();
    // As a 16-bit word -120 is 0xFF88. Read without its sign it would be 65416, or about 545
    // notches the other way.
    const WPARAM towardUser = MAKEWPARAM(0, WORD(int16_t(-WHEEL_DELTA)));
    // Wheel messages carry screen coordinates, unlike button messages, so the frame has to
    // subtract its origin to arrive at (60, 50).
    SendMessageA(frame->nativeWindow(), WM_MOUSEWHEEL, towardUser, MAKELPARAM(origin.x + 60, origin.y + 50));
    ASSERT_EQ(probe->sequence(), "wheel");
    EXPECT_FLOAT_EQ(probe->calls[0].distance, -1.0f);
    EXPECT_EQ(probe->calls[0].where, CPosition(60, 50));
    // Two notches away from the user, outside any child: nobody.
    SendMessageA(frame->nativeWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, 2 * WHEEL_DELTA),
                 MAKELPARAM(origin.x + 200, origin.y + 140));
    EXPECT_EQ(probe->calls.size(), 1u);
    // One pixel inside the probe's top left corner, so an error in the conversion of a pixel or
    // two would miss it.
    SendMessageA(frame->nativeWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, 2 * WHEEL_DELTA),
                 MAKELPARAM(origin.x + 41, origin.y + 31));
    ASSERT_EQ(probe->calls.size(), 2u);
    EXPECT_FLOAT_EQ(probe->calls[1].distance, 2.0f);
}

// Depending on a user setting, Windows sends the wheel to the window with the keyboard focus or to
// the one under the cursor. The test arranges both, so the message reaches the frame either way.
TEST_F(FrameTest, RealWheelTurnReachesTheViewUnderTheCursor)
{
    ViewProbe* probe = addProbe(CRectangle(40, 30, 90, 80), "probe");
    pumpPendingMessages();
    const POINT origin = frameOnScreen();
    moveCursorTo(origin.x + 50, origin.y + 40);
    SetForegroundWindow(TestHostWindow::topLevel());
    SetFocus(frame->nativeWindow());
    pumpPendingMessages();
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_WHEEL;
    // The field is unsigned; the cast keeps the bit pattern of the negative distance.
    input.mi.mouseData = DWORD(-WHEEL_DELTA);
    SendInput(1, &input, sizeof(input));
    pumpPendingMessages();
    ASSERT_EQ(probe->sequence(), "wheel");
    EXPECT_FLOAT_EQ(probe->calls[0].distance, -1.0f);
    EXPECT_EQ(probe->calls[0].where, CPosition(50, 40));
}

// Differs from clicks, which are dropped outside the modal view: the wheel goes to it even though
// (10, 10) lies in another child. The point is passed on unchanged.
TEST_F(FrameTest, WheelGoesToTheModalViewWhereverThePointIs)
{
    addProbe(CRectangle(0, 0, 100, 100), "child");
    auto* modal = new ViewProbe(CRectangle(150, 100, 200, 150), kRedCColor);
    modal->name = "modal";
    modal->journal = &journal;
    frame->beginModal(modal);
    // No surface is given, so the frame must make one for the view.
    EXPECT_TRUE(frame->onWheelTurn(nullptr, CPosition(10, 10), 1.0f));
    EXPECT_EQ(journal, (std::vector<std::string>{"modal:wheel"}));
    EXPECT_NE(modal->calls[0].surfaceOffset, CPosition(-999, -999)) << "a surface was made for the call";
    EXPECT_EQ(modal->calls[0].where, CPosition(10, 10));
}

// A false result means nothing was changed. The host must keep its size too, or repeated calls
// with the same size could make it creep.
TEST_F(FrameTest, ResizeToTheCurrentSizeTouchesNothing)
{
    const SIZE frameBefore = windowSize(frame->nativeWindow());
    const SIZE hostBefore = windowSize(host.handle());
    EXPECT_FALSE(frame->resize(240, 160));
    EXPECT_EQ(windowSize(frame->nativeWindow()).cx, frameBefore.cx);
    EXPECT_EQ(windowSize(host.handle()).cx, hostBefore.cx);
    EXPECT_EQ(windowSize(host.handle()).cy, hostBefore.cy);
}

// A parent that fits closely around the frame is resized by the same amount. With a border of 3
// the wrapper goes from 246 x 166 to 306 x 186, so the margins stay equal.
TEST(FrameResize, SnugHostWindowsGrowWithTheFrameKeepingTheirBorders)
{
    const int32_t border = GetSystemMetrics(SM_CYDLGFRAME);
    ASSERT_GT(border, 0);
    // The host's window wraps the frame's with one dialog border on each side.
    TestHostWindow wrapper(240 + 2 * border, 160 + 2 * border, 10, 10);
    CFrame* frame = new CFrame(CRectangle(0, 0, 240, 160), wrapper.handle(), nullptr);
    pumpPendingMessages();
    // The top-level window is measured as well, to show that the growth does not run on up the
    // chain of parents.
    const SIZE topBefore = windowSize(TestHostWindow::topLevel());
    EXPECT_TRUE(frame->resize(300, 180));
    EXPECT_EQ(windowSize(frame->nativeWindow()).cx, 300);
    EXPECT_EQ(windowSize(frame->nativeWindow()).cy, 180);
    EXPECT_EQ(windowSize(wrapper.handle()).cx, 300 + 2 * border);
    EXPECT_EQ(windowSize(wrapper.handle()).cy, 180 + 2 * border);
    EXPECT_EQ(windowSize(TestHostWindow::topLevel()).cx, topBefore.cx) << "the search stops at the snug wrapper";
    CRectangle bounds;
    frame->getBounds(bounds);
    EXPECT_EQ(bounds, CRectangle(0, 0, 300, 180));
    ASSERT_NE(frame->offscreenSurface(), nullptr);
    EXPECT_EQ(frame->offscreenSurface()->getWidth(), 300);
    frame->release();
}

// A host window with plenty of room, 600 x 400 around 240 x 160, is not a wrapper and keeps its
// size; only the frame and its drawing surface grow.
TEST(FrameResize, LooseHostWindowIsLeftAloneButTheFrameStillDrawsItsNewArea)
{
    TestHostWindow roomy(600, 400, 10, 10);
    CFrame* frame = new CFrame(CRectangle(0, 0, 240, 160), roomy.handle(), nullptr);
    frame->setBackdropColour(kRedCColor);
    pumpPendingMessages();
    EXPECT_TRUE(frame->resize(320, 200));
    EXPECT_EQ(windowSize(frame->nativeWindow()).cx, 320);
    EXPECT_EQ(windowSize(roomy.handle()).cx, 600);
    EXPECT_EQ(windowSize(roomy.handle()).cy, 400);
    CRectangle bounds;
    frame->getBounds(bounds);
    EXPECT_EQ(bounds, CRectangle(0, 0, 320, 200));
    // The offscreen surface follows, so the grown part paints.
    ASSERT_NE(frame->offscreenSurface(), nullptr);
    EXPECT_EQ(frame->offscreenSurface()->getWidth(), 320);
    stain(frame->nativeWindow());
    frame->paintArea(nullptr, CRectangle(0, 0, 320, 200));
    // The point (300, 190) lies outside the former 240 x 160 area, so it turns red only if both
    // the window and the surface have grown.
    EXPECT_EQ(windowPixel(frame->nativeWindow(), 300, 190), kRed);
    frame->release();
}

// Only the extents count: 205 - 5 by 105 - 5 gives 200 x 100, while the frame's own bounds still
// start at (0, 0).
TEST_F(FrameTest, SetBoundsResizesAndIgnoresThePosition)
{
    frame->setBounds(CRectangle(5, 5, 205, 105));
    CRectangle bounds;
    frame->getBounds(bounds);
    EXPECT_EQ(bounds, CRectangle(0, 0, 200, 100));
    EXPECT_EQ(windowSize(frame->nativeWindow()).cx, 200);
}

// A host may destroy the window while others still hold the frame. The object lives on without a
// window, its calls do nothing, and TearDown can still release it.
TEST_F(FrameTest, DestroyedWindowClosesTheFrame)
{
    addProbe(CRectangle(0, 0, 10, 10));
    pumpPendingMessages();
    DestroyWindow(frame->nativeWindow());
    EXPECT_FALSE(frame->isOpen());
    EXPECT_EQ(frame->parentWindow(), nullptr);
    EXPECT_FALSE(frame->resize(100, 100));
    frame->markForRedraw(true);
    frame->refreshDirty(); // draws nothing, and must not fail
    // Nothing was drawn, so the mark has to stay.
    EXPECT_TRUE(frame->needsRedraw());
}

// The default shape brings back the cursor that was showing before the first change, not the one
// set just before. Handles can be compared because LoadCursorA returns the same shared handle for
// a system cursor each time.
TEST_F(FrameTest, CursorShapesComeFromTheSystemAndShapeZeroRestores)
{
    const HCURSOR original = GetCursor();
    struct Case {
        int32_t shape;
        int resource;
    };
    const Case cases[] = {
        {kCursorWait, 32514},    {kCursorSizeWestEast, 32644},           {kCursorSizeNorthSouth, 32645},
        {kCursorSizeAll, 32646}, {kCursorSizeNorthEastSouthWest, 32643}, {kCursorSizeNorthWestSouthEast, 32642}};
    for (const Case& c : cases) {
        frame->setCursorShape(c.shape);
        EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, MAKEINTRESOURCEA(c.resource))) << c.shape;
    }
    frame->setCursorShape(kCursorDefault);
    EXPECT_EQ(GetCursor(), original);
    // Sets a different shape first, so that the next call has something to undo: an unknown shape
    // number acts like the default.
    frame->setCursorShape(kCursorWait);
    frame->setCursorShape(99);
    EXPECT_EQ(GetCursor(), original);
}

// The cursor is moved in screen coordinates and read back in those of the frame's window.
TEST_F(FrameTest, CursorPositionAndWindowAreaAreInTheFramesWindow)
{
    const POINT origin = frameOnScreen();
    SetCursorPos(origin.x + 17, origin.y + 9);
    CPosition where;
    EXPECT_TRUE(frame->cursorPosition(where));
    EXPECT_EQ(where, CPosition(17, 9));
    CRectangle area;
    EXPECT_TRUE(frame->getWindowArea(area));
    EXPECT_EQ(area, CRectangle(0, 0, 240, 160));
    // Starts from a value the call must overwrite, since zero is the expected answer.
    int32_t x = -1;
    int32_t y = -1;
    EXPECT_TRUE(frame->getWindowPosition(x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Placed around the cursor, which still rests at (17, 9), so both lookups must find it without
    // another move.
    ViewProbe* probe = addProbe(CRectangle(10, 5, 30, 20));
    EXPECT_EQ(frame->childUnderCursor(), probe);
    EXPECT_EQ(frame->viewUnderCursor(), probe);
}

// Marks whole children and not parts of them. The area ends at x = 30, exactly where the second
// probe begins, and a shared edge is enough; the third is well clear of it.
TEST_F(FrameTest, MarkAreaForRedrawMarksTheDirectChildrenItTouches)
{
    ViewProbe* touched = addProbe(CRectangle(0, 0, 20, 20));
    ViewProbe* edge = addProbe(CRectangle(30, 0, 50, 20));
    ViewProbe* apart = addProbe(CRectangle(100, 100, 120, 120));
    // The first paint clears the marks that new children start with; otherwise they would hide
    // what the call does.
    pumpPendingMessages();
    ASSERT_FALSE(frame->needsRedraw());
    frame->markAreaForRedraw(CRectangle(10, 10, 30, 15));
    EXPECT_TRUE(touched->needsRedraw());
    EXPECT_TRUE(edge->needsRedraw()) << "touching counts";
    EXPECT_FALSE(apart->needsRedraw());
}

namespace {

// A focused view with a native edit field and an owner-drawn menu, as text fields and
// option menus are.
class FieldAndMenuProbe : public ViewProbe, public CEditFieldColouring, public CMenuEntryRendering {
public:
    // Records what the frame passes on and answers with a fixed 77 x 19, values that can be
    // recognised in the message structure afterwards.
    class Renderer : public CMenuEntryRenderer {
    public:
        void measureEntry(const char* text, CDrawSurface& surface, int32_t& width, int32_t& height) override
        {
            measured = text;
            // The measuring message brings no device context of its own, so the frame has to
            // provide a surface that has one.
            measuredWithDeviceContext = surface.getDeviceContext() != nullptr;
            width = 77;
            height = 19;
        }
        void drawEntry(const char* text, int32_t identifier, int32_t state, CDrawSurface& surface,
                       const CRectangle& rect) override
        {
            drawn = text;
            drawnIdentifier = identifier;
            drawnState = state;
            drawnRect = rect;
            drawnDeviceContext = surface.getDeviceContext();
        }
        std::string measured;
        bool measuredWithDeviceContext = false;
        std::string drawn;
        int32_t drawnIdentifier = -1;
        int32_t drawnState = -1;
        CRectangle drawnRect;
        HDC drawnDeviceContext = nullptr;
    };

    FieldAndMenuProbe() : ViewProbe(CRectangle(0, 0, 50, 20), kRedCColor) {}
    // The view owns the brush that the frame stored in it last, and one reference to its renderer;
    // both are given up here.
    ~FieldAndMenuProbe() override
    {
        if (brush)
            DeleteObject(brush);
        renderer->release();
    }
    CColor editFieldFontColour() override { return CColor(10, 20, 30, 255); }
    CColor editFieldBackgroundColour() override { return CColor(200, 150, 100, 255); }
    // Returned by reference, so the frame can put a new brush straight into the view's field.
    HBRUSH& editFieldBrush() override { return brush; }
    CMenuEntryRenderer* menuEntryRenderer() override { return renderer; }

    HBRUSH brush = nullptr;
    Renderer* renderer = new Renderer;
};

}

// The frame answers WM_CTLCOLOREDIT on behalf of the view with the focus: it sets text and
// background colours on the given device context and returns a brush for the area around the text.
TEST_F(FrameTest, EditFieldOfTheFocusedViewIsColouredByTheFrame)
{
    auto* field = new FieldAndMenuProbe;
    frame->addChild(field);
    HWND edit = CreateWindowExA(0, "EDIT", "2.5", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, frame->nativeWindow(), nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    HDC deviceContext = GetDC(edit);
    SendMessageA(frame->nativeWindow(), WM_CTLCOLOREDIT, WPARAM(deviceContext), LPARAM(edit));
    EXPECT_EQ(field->brush, nullptr) << "only the focused view's field is coloured";

    frame->giveFocusTo(field);
    const LRESULT first = SendMessageA(frame->nativeWindow(), WM_CTLCOLOREDIT, WPARAM(deviceContext), LPARAM(edit));
    // The returned handle is the view's own brush. It must outlive the message, because the edit
    // control paints with it after the call returns.
    EXPECT_EQ(HBRUSH(first), field->brush);
    EXPECT_EQ(GetTextColor(deviceContext), RGB(10, 20, 30));
    EXPECT_EQ(GetBkColor(deviceContext), RGB(200, 150, 100));
    LOGBRUSH brush{};
    GetObjectA(field->brush, sizeof(brush), &brush);
    EXPECT_EQ(brush.lbStyle, UINT(BS_SOLID));
    EXPECT_EQ(brush.lbColor, RGB(200, 150, 100));
    // Each message replaces the brush the view keeps.
    const LRESULT second = SendMessageA(frame->nativeWindow(), WM_CTLCOLOREDIT, WPARAM(deviceContext), LPARAM(edit));
    EXPECT_EQ(HBRUSH(second), field->brush);
    ReleaseDC(edit, deviceContext);
    DestroyWindow(edit);
    frame->giveFocusTo(nullptr);
}

// The frame turns the system's menu messages into renderer calls. The text travels as a pointer in
// itemData, so the entry array has to live as long as the messages use it.
TEST_F(FrameTest, OwnerDrawnMenuEntriesGoToTheFocusedViewsRenderer)
{
    auto* menu = new FieldAndMenuProbe;
    frame->addChild(menu);
    char entry[] = "Hall\tCtrl+H";
    MEASUREITEMSTRUCT measure{};
    measure.CtlType = ODT_MENU;
    measure.itemData = ULONG_PTR(entry);
    // Taken as a menu entry even without a renderer to measure it.
    EXPECT_EQ(SendMessageA(frame->nativeWindow(), WM_MEASUREITEM, 0, LPARAM(&measure)), LRESULT(TRUE));
    // The structure began zeroed, so a width of 0 shows that no renderer wrote to it.
    EXPECT_EQ(measure.itemWidth, 0u);
    EXPECT_TRUE(menu->renderer->measured.empty());
    frame->giveFocusTo(menu);
    EXPECT_EQ(SendMessageA(frame->nativeWindow(), WM_MEASUREITEM, 0, LPARAM(&measure)), LRESULT(TRUE));
    EXPECT_EQ(menu->renderer->measured, entry);
    EXPECT_TRUE(menu->renderer->measuredWithDeviceContext);
    EXPECT_EQ(measure.itemWidth, 77u);
    EXPECT_EQ(measure.itemHeight, 19u);

    HDC deviceContext = GetDC(frame->nativeWindow());
    DRAWITEMSTRUCT draw{};
    draw.CtlType = ODT_MENU;
    draw.itemID = 12;
    // Two flags at once show that the states are translated bit by bit and combined, not picked
    // one at a time.
    draw.itemState = ODS_CHECKED | ODS_SELECTED;
    draw.hDC = deviceContext;
    draw.rcItem = RECT{3, 20, 90, 38};
    draw.itemData = ULONG_PTR(entry);
    EXPECT_EQ(SendMessageA(frame->nativeWindow(), WM_DRAWITEM, 0, LPARAM(&draw)), LRESULT(TRUE));
    EXPECT_EQ(menu->renderer->drawn, entry);
    EXPECT_EQ(menu->renderer->drawnIdentifier, 12);
    EXPECT_EQ(menu->renderer->drawnState, kMenuEntryChecked | kMenuEntrySelected);
    EXPECT_EQ(menu->renderer->drawnRect, CRectangle(3, 20, 90, 39)) << "one pixel lower at the bottom";
    // Drawing goes to the context supplied with the message, not to a new one of the frame's.
    EXPECT_EQ(menu->renderer->drawnDeviceContext, deviceContext);
    draw.itemState = ODS_GRAYED;
    SendMessageA(frame->nativeWindow(), WM_DRAWITEM, 0, LPARAM(&draw));
    EXPECT_EQ(menu->renderer->drawnState, kMenuEntryGreyed);
    ReleaseDC(frame->nativeWindow(), deviceContext);
    frame->giveFocusTo(nullptr);
}

// awaitDrag keeps the calling thread until the outcome is known, so a second thread has to move
// the mouse or let go of the button meanwhile. The pauses give the call time to start waiting.
TEST_F(FrameTest, AwaitDragTellsADragFromARelease)
{
    pumpPendingMessages();
    const POINT origin = frameOnScreen();
    CDrawSurface* surface = frame->createSurface();

    moveCursorTo(origin.x + 100, origin.y + 80);
    pressLeftButton();
    std::thread dragger([origin] {
        Sleep(40);
        // A move of one pixel must not end the wait; the later one, ten pixels to the right,
        // leaves the square and makes the answer true.
        moveCursorTo(origin.x + 100, origin.y + 80 + 1); // still inside the 4 x 4 square
        Sleep(20);
        moveCursorTo(origin.x + 110, origin.y + 80);
    });
    EXPECT_TRUE(surface->awaitDrag());
    // Joined before the button is released, so the helper cannot move the cursor during the next
    // part.
    dragger.join();
    releaseLeftButton();
    pumpPendingMessages();

    // Back to the start, this time without movement: letting go inside the square gives false.
    moveCursorTo(origin.x + 100, origin.y + 80);
    pressLeftButton();
    std::thread releaser([] {
        Sleep(40);
        releaseLeftButton();
    });
    EXPECT_FALSE(surface->awaitDrag());
    releaser.join();
    pumpPendingMessages();
    EXPECT_FALSE(surface->awaitDrag()) << "no button held";
    surface->release();

    // A surface without a frame has no window to watch, so the answer is false at once.
    CDrawSurface* frameless = new CDrawSurface(nullptr, nullptr, nullptr);
    EXPECT_FALSE(frameless->awaitDrag());
    frameless->release();
}
