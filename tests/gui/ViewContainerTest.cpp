// Views and containers: ownership, routing of clicks, keys, the wheel and drags, the
// dirty and refresh model, and painting through offscreen surfaces read back from a
// real window.

#include "gui/CBitmap.h"
#include "gui/CFrame.h"
#include "gui/COffscreenSurface.h"
#include "gui/CViewContainer.h"
#include "gui/MouseButtons.h"
#include "host/KeyCodeRecord.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ViewProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);
// What kGreyCColor must read back as; the painting tests compare colours exactly, with no
// tolerance.
constexpr COLORREF kGrey = RGB(127, 127, 127);
// No view in these tests paints this colour, so a pixel that still has it after a repaint was not
// touched.
constexpr COLORREF kStale = RGB(255, 0, 255);

// Routing needs a frame (a container without one finds no child) but no window. Views
// are created, added and left alone: the container gives up both references when it goes.
class RoutingTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new CFrame(CRectangle(0, 0, 400, 300), nullptr, nullptr);
        // The container's corner is at (10,20) in the frame. That is why the tests write points as
        // 10 + x, 20 + y, where x and y are in the container's own coordinates.
        container = new CViewContainer(CRectangle(10, 20, 210, 220), frame, nullptr);
        frame->addChild(container);
    }
    // Releasing the frame also ends the container and the probes in it. A test releases a probe
    // itself only if it was never added, or was removed with `false`.
    void TearDown() override { frame->release(); }

    // The returned pointer is borrowed, since the container owns the probe from here on. The probe
    // added last lies on top. `destroyed`, if given, goes up by one when the probe is destroyed.
    ViewProbe* addProbe(const CRectangle& bounds, int* destroyed = nullptr)
    {
        auto* probe = new ViewProbe(bounds, kRedCColor, destroyed);
        container->addChild(probe);
        return probe;
    }

    CFrame* frame = nullptr;
    CViewContainer* container = nullptr;
};

}

TEST_F(RoutingTest, ClickGoesToTheTopmostChildInLocalCoordinates)
{
    ViewProbe* below = addProbe(CRectangle(0, 0, 50, 50));
    ViewProbe* above = addProbe(CRectangle(20, 20, 70, 70));
    // In the container this is (30,30), which lies inside both probes, so only the order of adding
    // decides who gets the click.
    container->onClick(nullptr, CPosition(10 + 30, 20 + 30), kButtonLeft);
    EXPECT_TRUE(below->calls.empty());
    ASSERT_EQ(above->calls.size(), 1u);
    // "Local" means the container's coordinates, not the child's own: the probe with its corner at
    // (20,20) is told (30,30), not (10,10).
    EXPECT_EQ(above->calls[0].where, CPosition(30, 30));
    EXPECT_EQ(above->calls[0].buttons, kButtonLeft);
}

TEST_F(RoutingTest, DisabledChildLetsTheClickFallThrough)
{
    ViewProbe* below = addProbe(CRectangle(0, 0, 50, 50));
    ViewProbe* above = addProbe(CRectangle(0, 0, 50, 50));
    above->enableMouse(false);
    container->onClick(nullptr, CPosition(10 + 5, 20 + 5), kButtonLeft);
    EXPECT_TRUE(above->calls.empty());
    EXPECT_EQ(below->sequence(), "click");
}

TEST_F(RoutingTest, ClickOnTheRightAndBottomEdgeHitsTheChild)
{
    ViewProbe* probe = addProbe(CRectangle(0, 0, 50, 50));
    struct Case {
        CPosition local;
        bool hit;
    };
    // Hit testing counts the right and bottom edges as inside, so x = 50 hits a child that ends at
    // 50 and 51 misses. Painting differs: there the last pixel drawn is one short of the edge.
    const Case cases[] = {{{50, 50}, true}, {{50, 0}, true}, {{0, 50}, true}, {{51, 10}, false}, {{10, 51}, false}};
    for (const Case& c : cases) {
        // Without this, the clicks of earlier cases would add up and the count could not be
        // compared with 0 or 1.
        probe->calls.clear();
        container->onClick(nullptr, CPosition(c.local.x + 10, c.local.y + 20), kButtonLeft);
        EXPECT_EQ(probe->calls.size(), c.hit ? 1u : 0u) << c.local.x << "," << c.local.y;
    }
}

TEST_F(RoutingTest, ClickAreaAndMouseFlagComeWithTheChild)
{
    auto* probe = new ViewProbe(CRectangle(0, 0, 50, 50), kRedCColor);
    // The second rectangle is the click area, in the container's coordinates, and it replaces the
    // bounds for hit testing. So (10,10), inside the bounds, finds nothing, while (110,110),
    // outside them, reaches the probe.
    container->addChild(probe, CRectangle(100, 100, 120, 120), true);
    container->onClick(nullptr, CPosition(10 + 10, 20 + 10), kButtonLeft);
    EXPECT_TRUE(probe->calls.empty());
    container->onClick(nullptr, CPosition(10 + 110, 20 + 110), kButtonLeft);
    EXPECT_EQ(probe->sequence(), "click");

    auto* disabled = new ViewProbe(CRectangle(0, 0, 50, 50), kRedCColor);
    container->addChild(disabled, CRectangle(0, 0, 50, 50), false);
    EXPECT_FALSE(disabled->isMouseEnabled());
}

TEST_F(RoutingTest, UnknownButtonsAreReadOnlyWhenThereIsASurface)
{
    ViewProbe* probe = addProbe(CRectangle(0, 0, 50, 50));
    // With no surface to ask, the container passes the unknown value on unchanged. The second
    // click has a surface, so the value is replaced by the buttons' current state before the child
    // sees it.
    container->onClick(nullptr, CPosition(15, 25), kButtonsUnknown);
    CDrawSurface* surface = new CDrawSurface(frame, nullptr, nullptr);
    container->onClick(surface, CPosition(15, 25), kButtonsUnknown);
    surface->release();
    ASSERT_EQ(probe->calls.size(), 2u);
    EXPECT_EQ(probe->calls[0].buttons, kButtonsUnknown);
    // Reads the buttons a second time, so the check relies on no mouse button changing between the
    // click and this line.
    EXPECT_EQ(probe->calls[1].buttons, CDrawSurface::readButtons());
    EXPECT_NE(probe->calls[1].buttons, kButtonsUnknown);
}

TEST_F(RoutingTest, KeyStopsAtTheFirstChildThatHandlesIt)
{
    ViewProbe* bottom = addProbe(CRectangle(0, 0, 10, 10));
    ViewProbe* middle = addProbe(CRectangle(0, 0, 10, 10));
    ViewProbe* top = addProbe(CRectangle(0, 0, 10, 10));
    KeyCodeRecord key{65, 0, 0, {0, 0}};
    // 0 is an answer like any other and ends the search; only -1 means "not handled". The keys go
    // from the top child down, so `top` is asked first and declines.
    middle->keyAnswer = 0;
    EXPECT_EQ(container->onKeyPressed(key), 0);
    EXPECT_EQ(top->sequence(), "key");
    EXPECT_EQ(middle->sequence(), "key");
    EXPECT_TRUE(bottom->calls.empty());

    middle->keyAnswer = -1;
    bottom->keyAnswer = 7;
    // With `middle` declining as well, the key gets as far as `bottom`, whose 7 comes back
    // unchanged.
    EXPECT_EQ(container->onKeyReleased(key), 7);
    bottom->keyAnswer = -1;
    // Once every child has declined, the container itself answers -1.
    EXPECT_EQ(container->onKeyPressed(key), -1);
    EXPECT_EQ(container->onKeyReleased(key), -1);
}

TEST_F(RoutingTest, WheelGoesToTheChildUnderThePointWithTheSurfaceShifted)
{
    ViewProbe* probe = addProbe(CRectangle(30, 40, 60, 70));
    CDrawSurface* surface = new CDrawSurface(frame, nullptr, nullptr);
    // The offset starts out nonzero to show that the container adds its corner instead of
    // overwriting: (1,2) plus (10,20) gives the (11,22) the probe sees. Afterwards the old offset
    // must be back, or later drawing on this surface would be shifted.
    surface->setDrawOffset(CPosition(1, 2));
    EXPECT_TRUE(container->onWheelTurn(surface, CPosition(10 + 35, 20 + 45), -1.0f));
    ASSERT_EQ(probe->calls.size(), 1u);
    EXPECT_EQ(probe->calls[0].where, CPosition(35, 45));
    EXPECT_EQ(probe->calls[0].surfaceOffset, CPosition(11, 22));
    EXPECT_FLOAT_EQ(probe->calls[0].distance, -1.0f);
    EXPECT_EQ(surface->getDrawOffset(), CPosition(1, 2));

    // The child's answer is the container's answer. The third turn, at (100,100), is over no
    // child, so it returns false and the probe's call count stays at 2.
    probe->wheelAnswer = false;
    EXPECT_FALSE(container->onWheelTurn(surface, CPosition(10 + 35, 20 + 45), 1.0f));
    EXPECT_FALSE(container->onWheelTurn(surface, CPosition(10 + 100, 20 + 100), 1.0f));
    EXPECT_EQ(probe->calls.size(), 2u);
    surface->release();
}

TEST_F(RoutingTest, DragMovesBetweenChildrenAndDropsOnTheOneUnderThePoint)
{
    ViewProbe* left = addProbe(CRectangle(0, 0, 40, 40));
    ViewProbe* right = addProbe(CRectangle(100, 0, 140, 40));
    CDrawSurface* surface = new CDrawSurface(frame, nullptr, nullptr);
    auto at = [](int32_t x, int32_t y) { return CPosition(10 + x, 20 + y); };
    // Local (5,5) is over `left`, which becomes the drag's target. Each later move compares the
    // child under the point with that target and sends leave and enter only when they differ.
    container->onDragEntered(surface, nullptr, at(5, 5));
    container->onDragMoved(surface, nullptr, at(6, 6));
    // The point jumps from `left` to `right`: one gets a leave, the other an enter, and neither
    // gets a move for this step.
    container->onDragMoved(surface, nullptr, at(105, 5));
    // x = 70 lies in the gap between the two probes, so `right` gets its leave and the drag has no
    // target.
    container->onDragMoved(surface, nullptr, at(70, 5));
    right->dropAnswer = true;
    // The drop looks up the child under the point itself. `right` therefore receives it without a
    // new enter, followed by a leave that closes the drag.
    EXPECT_TRUE(container->onDropped(surface, nullptr, at(110, 10)));
    EXPECT_EQ(left->sequence(), "entered moved left");
    EXPECT_EQ(right->sequence(), "entered left dropped left");
    EXPECT_EQ(right->calls[2].where, CPosition(110, 10));
    EXPECT_EQ(surface->getDrawOffset(), CPosition(0, 0));

    // After the drop nobody is the target: a new drag does not send a stray leave.
    left->calls.clear();
    right->calls.clear();
    container->onDragEntered(surface, nullptr, at(5, 5));
    EXPECT_EQ(right->sequence(), "");
    EXPECT_EQ(left->sequence(), "entered");
    container->onDragLeft(surface, nullptr, at(5, 5));
    EXPECT_EQ(left->sequence(), "entered left");
    // No child lies at (70,70), so nobody takes the drop and the answer is false.
    EXPECT_FALSE(container->onDropped(surface, nullptr, at(70, 70)));
    surface->release();
}

TEST(ContainerWithoutFrame, FindsNoChildAndRoutesNoDrags)
{
    auto* container = new CViewContainer(CRectangle(0, 0, 100, 100), nullptr, nullptr);
    auto* probe = new ViewProbe(CRectangle(0, 0, 50, 50), kRedCColor);
    container->addChild(probe);
    // The probe does cover this point; the lookup returns null because the container has no frame.
    // Drags and the wheel find their child the same way, so they go nowhere either.
    EXPECT_EQ(container->childAtPoint(CPosition(10, 10)), nullptr);
    container->onDragEntered(nullptr, nullptr, CPosition(10, 10));
    EXPECT_FALSE(container->onDropped(nullptr, nullptr, CPosition(10, 10)));
    EXPECT_FALSE(container->onWheelTurn(nullptr, CPosition(10, 10), 1.0f));
    EXPECT_TRUE(probe->calls.empty());
    // Clicks need no frame.
    container->onClick(nullptr, CPosition(10, 10), kButtonLeft);
    EXPECT_EQ(probe->sequence(), "click");
    container->release();
}

TEST_F(RoutingTest, FocusChangesReachEveryChildInOrder)
{
    ViewProbe* first = addProbe(CRectangle(0, 0, 10, 10));
    ViewProbe* second = addProbe(CRectangle(0, 0, 10, 10));
    container->gainFocus(nullptr);
    container->loseFocus(nullptr);
    // Each probe keeps its own record, so this shows that a child gets its gain before its lose;
    // it does not compare the two children with each other.
    EXPECT_EQ(first->sequence(), "gain lose");
    EXPECT_EQ(second->sequence(), "gain lose");
}

TEST_F(RoutingTest, AddingTiesTheChildToTheContainerAndMarksItDirty)
{
    auto* probe = new ViewProbe(CRectangle(0, 0, 10, 10), kRedCColor);
    EXPECT_FALSE(probe->needsRedraw());
    container->addChild(probe);
    EXPECT_EQ(probe->getOwningFrame(), frame);
    EXPECT_EQ(probe->getParentContainer(), container);
    EXPECT_EQ(probe->attachedContainer, container);
    EXPECT_TRUE(probe->needsRedraw());
    EXPECT_TRUE(container->needsRedraw());
    // One reference is the creator's and one is the container's.
    EXPECT_EQ(probe->referenceCount(), 2);
    // With `false` the container gives up only its own reference. The creator's remains, so the
    // test has to release the probe itself.
    container->removeChild(probe, false);
    EXPECT_EQ(probe->detachedContainer, container);
    EXPECT_EQ(probe->referenceCount(), 1);
    probe->release();

    // A null child is ignored and takes no place in the list.
    container->addChild(nullptr);
    EXPECT_EQ(container->childCount(), 0);
}

TEST_F(RoutingTest, RemovingWithReleaseDestroysTheChildAndWithoutKeepsIt)
{
    int destroyed = 0;
    auto* kept = new ViewProbe(CRectangle(0, 0, 10, 10), kRedCColor, &destroyed);
    auto* dropped = new ViewProbe(CRectangle(0, 0, 10, 10), kRedCColor, &destroyed);
    container->addChild(kept);
    container->addChild(dropped);
    // With `true` both references go, the container's and the creator's, so the probe is destroyed
    // here and `dropped` must not be used again.
    container->removeChild(dropped, true);
    EXPECT_EQ(destroyed, 1);
    container->removeChild(kept, false);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(kept->referenceCount(), 1);
    kept->release();
    EXPECT_EQ(destroyed, 2);

    // Removing a view that is not a child changes nothing.
    auto* stranger = new ViewProbe(CRectangle(0, 0, 10, 10), kRedCColor, &destroyed);
    container->removeChild(stranger, true);
    // The count is still 1 although `true` was passed: a view that is not in the list is not
    // released, so the caller still owns it.
    EXPECT_EQ(stranger->referenceCount(), 1);
    stranger->release();
}

TEST(ContainerOwnership, ChildrenDieWithTheirContainer)
{
    int destroyed = 0;
    auto* container = new CViewContainer(CRectangle(0, 0, 100, 100), nullptr, nullptr);
    // Created and added, never touched again: the container's destruction ends them.
    container->addChild(new ViewProbe(CRectangle(0, 0, 10, 10), kRedCColor, &destroyed));
    container->addChild(new ViewProbe(CRectangle(0, 0, 10, 10), kRedCColor, &destroyed));
    container->release();
    EXPECT_EQ(destroyed, 2);
}

TEST_F(RoutingTest, ChildrenAreCountedAndIndexedInListOrder)
{
    ViewProbe* first = addProbe(CRectangle(0, 0, 10, 10));
    ViewProbe* second = addProbe(CRectangle(0, 0, 10, 10));
    EXPECT_EQ(container->childCount(), 2);
    // Index 0 is the child added first, which is also the lowest one for clicks and drawing.
    EXPECT_EQ(container->childAt(0), first);
    EXPECT_EQ(container->childAt(1), second);
    // An index outside the list, past the end or negative, yields null.
    EXPECT_EQ(container->childAt(2), nullptr);
    EXPECT_EQ(container->childAt(-1), nullptr);
    EXPECT_TRUE(container->hasChild(second));
    EXPECT_FALSE(frame->hasChild(second)) << "direct children only";
    // Destroys both probes, so `first` and `second` dangle from here on.
    container->removeAllChildren(true);
    EXPECT_EQ(container->childCount(), 0);
}

TEST(ClassNames, EveryClassAnswersForItselfAndItsBases)
{
    auto* frame = new CFrame(CRectangle(0, 0, 10, 10), nullptr, nullptr);
    auto* container = new CViewContainer(CRectangle(0, 0, 10, 10), nullptr, nullptr);
    auto* view = new CView(CRectangle(0, 0, 10, 10));
    struct Case {
        CView* object;
        const char* name;
        bool answer;
    };
    const std::string viewName = "CView"; // compared by content, not by address
    // A class answers true for its own name and its bases' names, and false for a derived or
    // unrelated name. A null name is allowed and answers false.
    const Case cases[] = {
        {view, viewName.c_str(), true},
        {view, "CViewContainer", false},
        {view, "CFrame", false},
        {container, "CView", true},
        {container, "CViewContainer", true},
        {container, "CFrame", false},
        {frame, "CView", true},
        {frame, "CViewContainer", true},
        {frame, "CFrame", true},
        {frame, "CControl", false},
        {view, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.object->isKindOf(c.name), c.answer) << (c.name ? c.name : "none");
    // Containers identify themselves by answering 1 to this message. 0 is the answer for a message
    // that is not handled, as the plain view shows.
    EXPECT_EQ(container->onMessage(nullptr, kMsgCheckIfViewContainer), 1);
    EXPECT_EQ(frame->onMessage(nullptr, kMsgCheckIfViewContainer), 1);
    EXPECT_EQ(view->onMessage(nullptr, kMsgCheckIfViewContainer), 0);
    EXPECT_EQ(container->onMessage(nullptr, kMsgLooseFocus), 0);
    view->release();
    container->release();
    frame->release();
}

TEST_F(RoutingTest, PositionsConvertToFrameCoordinatesThroughTheContainers)
{
    auto* inner = new CViewContainer(CRectangle(5, 6, 105, 106), frame, nullptr);
    container->addChild(inner);
    auto* probe = new ViewProbe(CRectangle(3, 4, 13, 14), kRedCColor);
    inner->addChild(probe);
    CPosition point(1, 1);
    probe->toFrameCoordinates(point);
    // Each level adds its corner, starting with the probe's own (3,4), then the inner container's
    // (5,6) and the outer one's (10,20). The result is (19,31).
    EXPECT_EQ(point, CPosition(1 + 3 + 5 + 10, 1 + 4 + 6 + 20));

    // The cursor in the coordinates of the view's parent, from a surface whose window
    // sits at (200, 100) on the screen.
    CDrawSurface* surface = new CDrawSurface(frame, nullptr, nullptr);
    surface->setScreenOrigin(CPosition(200, 100));
    // Moves the real cursor, in screen coordinates, to (222,134). Taking off the window's origin
    // and the corners of both containers leaves (7,8).
    SetCursorPos(200 + 10 + 5 + 7, 100 + 20 + 6 + 8);
    CPosition where;
    probe->cursorPosition(surface, where);
    // The probe's own corner (3,4) is not taken off, because the result is relative to its parent.
    EXPECT_EQ(where, CPosition(7, 8));
    EXPECT_EQ(surface->getScreenOrigin(), CPosition(200, 100));
    surface->release();
}

namespace {

// A frame in a real window for the painting tests. Geometry (frame coordinates):
// outer container (20,20)-(220,170) blue; inner container at (30,30) inside it, so
// (50,50)-(170,140), yellow; a red view at (10,10)-(60,50) inside the inner one, so
// (60,60)-(110,100); the frame's own background is grey.
class PaintingTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new CFrame(CRectangle(0, 0, 300, 200), host.handle(), nullptr);
        frame->setBackdropColour(kGreyCColor);
        outer = new CViewContainer(CRectangle(20, 20, 220, 170), frame, nullptr);
        outer->setBackdropColour(kBlueCColor);
        inner = new CViewContainer(CRectangle(30, 30, 150, 120), frame, nullptr);
        inner->setBackdropColour(kYellowCColor);
        view = new ViewProbe(CRectangle(10, 10, 60, 50), kRedCColor);
        inner->addChild(view);
        outer->addChild(inner);
        frame->addChild(outer);
        // Handles what creating the window left in the queue, so that a pending paint does not
        // arrive later and draw over the stain.
        pumpPendingMessages();
    }
    // The fixture's members are destroyed after this, so the host window outlives the frame inside
    // it.
    void TearDown() override { frame->release(); }

    HWND window() const { return frame->nativeWindow(); }

    static COLORREF expectedAt(int32_t x, int32_t y)
    {
        // The innermost view is tested first and the first match wins. liesWithin counts the right
        // and bottom edges as inside, so each limit is one less than the bounds: the red view ends
        // at 110 and its last column is 109.
        if (CPosition(x, y).liesWithin(CRectangle(60, 60, 109, 99)))
            return kRed;
        if (CPosition(x, y).liesWithin(CRectangle(50, 50, 169, 139)))
            return kYellow;
        if (CPosition(x, y).liesWithin(CRectangle(20, 20, 219, 169)))
            return kBlue;
        return kGrey;
    }

    void stainWindow()
    {
        // Draws with GDI directly, behind the views' backs: no view is marked dirty and no part of
        // the window is invalidated, so the stain itself causes no repaint.
        HDC deviceContext = GetDC(window());
        HBRUSH brush = CreateSolidBrush(kStale);
        RECT all{0, 0, 300, 200};
        FillRect(deviceContext, &all, brush);
        DeleteObject(brush);
        ReleaseDC(window(), deviceContext);
    }

    // Checks every pixel of the window: inside `repainted` as the geometry says,
    // elsewhere still stained.
    void expectRepaintedExactly(const CRectangle& repainted,
                                const std::function<COLORREF(int32_t, int32_t)>& expected = expectedAt)
    {
        const std::vector<COLORREF> pixels = readWindowPixels(window(), CRectangle(0, 0, 300, 200));
        int wrong = 0;
        for (int32_t y = 0; y < 200; ++y)
            for (int32_t x = 0; x < 300; ++x) {
                // enclosesPoint leaves out the right and bottom edges, unlike liesWithin, so an
                // area can be given with the same numbers as the bounds that were painted.
                const COLORREF want = repainted.enclosesPoint(CPosition(x, y)) ? expected(x, y) : kStale;
                // Rows are stored one after another, 300 pixels each. `wrong` goes up for every
                // mismatch but only the first five are reported; a window left fully stained gives
                // five messages and a count of 60000.
                if (pixels[size_t(y * 300 + x)] != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << pixels[size_t(y * 300 + x)]
                                  << " not " << want;
            }
        EXPECT_EQ(wrong, 0);
    }

    TestHostWindow host{300, 200};
    CFrame* frame = nullptr;
    CViewContainer* outer = nullptr;
    CViewContainer* inner = nullptr;
    ViewProbe* view = nullptr;
};

}

TEST_F(PaintingTest, WholePaintDrawsEveryLevelIncludingTheirFirstRowAndColumn)
{
    stainWindow();
    // createSurface hands its caller a reference, so each test releases the surface after
    // painting.
    CDrawSurface* surface = frame->createSurface();
    frame->paint(surface);
    surface->release();
    expectRepaintedExactly(CRectangle(0, 0, 300, 200));
    EXPECT_FALSE(frame->needsRedraw());
    EXPECT_FALSE(frame->firstPaintPending());
}

TEST_F(PaintingTest, PartialRepaintOfANestedContainerLeavesNothingStale)
{
    CDrawSurface* surface = frame->createSurface();
    // Gets the first whole paint out of the way, so that the repaint under test is a purely
    // partial one.
    frame->paint(surface);
    surface->release();
    stainWindow();
    // Begins inside the inner container, not at its corner, and crosses the red view.
    const CRectangle area(70, 80, 160, 130);
    // No surface is passed, so the frame has to provide its own.
    frame->paintArea(nullptr, area);
    expectRepaintedExactly(area);
}

TEST_F(PaintingTest, PaintMessageRepaintsTheInvalidArea)
{
    stainWindow();
    RECT invalid{40, 40, 120, 90};
    // FALSE keeps Windows from erasing the background. UpdateWindow then delivers the paint
    // message directly, without a message loop, so the pixels can be read at once.
    InvalidateRect(window(), &invalid, FALSE);
    UpdateWindow(window());
    expectRepaintedExactly(CRectangle(40, 40, 120, 90));
}

TEST_F(PaintingTest, FirstChildIsDrawnBelowTheLastOne)
{
    auto* top = new ViewProbe(CRectangle(80, 70, 100, 90), kGreenCColor);
    inner->addChild(top);
    stainWindow();
    frame->paintArea(nullptr, CRectangle(0, 0, 300, 200));
    // (80,70)-(100,90) in the inner container is (130,120)-(150,140) in the frame,
    // clipped by the inner container at (170,140).
    expectRepaintedExactly(CRectangle(0, 0, 300, 200), [](int32_t x, int32_t y) {
        if (CPosition(x, y).liesWithin(CRectangle(130, 120, 149, 139)))
            return kGreen;
        return expectedAt(x, y);
    });
}

TEST_F(PaintingTest, WholeRefreshRepaintsTheContainerOnceAndClearsBothFlags)
{
    frame->paintArea(nullptr, CRectangle(0, 0, 300, 200));
    auto* sibling = new ViewProbe(CRectangle(100, 60, 110, 70), kGreenCColor);
    inner->addChild(sibling);
    // Adding the sibling marked it and its containers dirty. This paint clears the flags again,
    // which the assertion below depends on.
    frame->paintArea(nullptr, CRectangle(0, 0, 300, 200));
    view->paints = 0;
    sibling->paints = 0;
    ASSERT_FALSE(frame->needsRedraw());

    // The mark travels up through the containers, so that refreshDirty can find its way down from
    // the frame to the view.
    view->markForRedraw(true);
    EXPECT_TRUE(inner->needsRedraw());
    EXPECT_TRUE(outer->needsRedraw());
    stainWindow();
    frame->refreshDirty();
    EXPECT_EQ(view->paints, 1);
    EXPECT_EQ(sibling->paints, 1) << "mode 0 repaints the whole container";
    EXPECT_FALSE(view->needsRedraw());
    EXPECT_FALSE(inner->needsRedraw());
    EXPECT_FALSE(outer->needsRedraw());
    // The outer container (a direct child of the frame) repainted its own area.
    expectRepaintedExactly(CRectangle(20, 20, 220, 170), [](int32_t x, int32_t y) {
        // The sibling's (100,60)-(110,70) plus the inner container's (50,50) gives
        // (150,110)-(160,120) in the frame.
        if (CPosition(x, y).liesWithin(CRectangle(150, 110, 159, 119)))
            return kGreen;
        return expectedAt(x, y);
    });
}

TEST_F(PaintingTest, DirtyChildrenModeRepaintsOnlyTheDirtyChildsArea)
{
    // Both levels need this mode. If the inner container kept the default, it would repaint itself
    // whole and `distant` would be painted too.
    outer->setRefreshMode(kRefreshDirtyChildren);
    inner->setRefreshMode(kRefreshDirtyChildren);
    auto* distant = new ViewProbe(CRectangle(90, 60, 100, 70), kGreenCColor);
    inner->addChild(distant);
    frame->paintArea(nullptr, CRectangle(0, 0, 300, 200));
    view->paints = 0;
    distant->paints = 0;

    view->markForRedraw(true);
    stainWindow();
    frame->refreshDirty();
    EXPECT_EQ(view->paints, 1);
    EXPECT_EQ(distant->paints, 0);
    EXPECT_FALSE(frame->needsRedraw());
    // The red view's bounds, (60,60)-(110,100) in the frame, and only them.
    expectRepaintedExactly(CRectangle(60, 60, 110, 100));
}

TEST_F(PaintingTest, NestedContainerRefreshLandsWhereTheContainerIsShown)
{
    // The outer container refreshes its dirty children one by one; the inner one
    // repaints itself whole, through a surface at the outer container's origin.
    outer->setRefreshMode(kRefreshDirtyChildren);
    frame->paintArea(nullptr, CRectangle(0, 0, 300, 200));
    view->markForRedraw(true);
    stainWindow();
    frame->refreshDirty();
    // The inner container's bounds, (30,30)-(150,120), moved by the outer one's corner (20,20).
    // The blue around them stays stained because the outer container paints only its dirty child.
    expectRepaintedExactly(CRectangle(50, 50, 170, 140));
}

TEST_F(PaintingTest, SeeThroughContainerShowsWhatIsBehindIt)
{
    frame->paintArea(nullptr, CRectangle(0, 0, 300, 200));
    inner->setSeeThrough(true);
    view->markForRedraw(true);
    stainWindow();
    frame->refreshDirty();
    // The outer container repaints its area; the inner one paints no background of
    // its own, so the outer blue shows around the red view.
    expectRepaintedExactly(CRectangle(20, 20, 220, 170), [](int32_t x, int32_t y) {
        const COLORREF colour = expectedAt(x, y);
        return colour == kYellow ? kBlue : colour;
    });

    // Its own repaintArea is handed to its parent.
    stainWindow();
    CDrawSurface* surface = frame->createSurface();
    // The area is in the inner container's own coordinates, so (0,0)-(20,20) becomes
    // (50,50)-(70,70) in the frame. It takes in the red view's corner at (60,60), with the outer
    // blue around it.
    inner->repaintArea(surface, CRectangle(0, 0, 20, 20));
    surface->release();
    expectRepaintedExactly(CRectangle(50, 50, 70, 70), [](int32_t x, int32_t y) {
        const COLORREF colour = expectedAt(x, y);
        return colour == kYellow ? kBlue : colour;
    });
}

TEST_F(PaintingTest, BackdropBitmapIsDrawnFromTheBackdropOffset)
{
    CBitmap* pattern = new CBitmap(2001);
    // Lies to the right of the outer container, which ends at x = 220, so only the frame's grey is
    // behind it.
    auto* pictured = new CViewContainer(CRectangle(230, 20, 250, 40), frame, pattern);
    // The container holds its own reference to the bitmap, so the test can drop its one before
    // anything is painted.
    pattern->release();
    pictured->setBackdropOffset(CPosition(2, 3));
    frame->addChild(pictured);
    frame->paintArea(nullptr, CRectangle(0, 0, 300, 200));

    CBitmap* reference = new CBitmap(2001);
    COffscreenSurface* expected = new COffscreenSurface(frame, 20, 20, kBlackCColor);
    // The reference is drawn from the same bitmap with the same offset, so the test needs no
    // knowledge of what the picture shows.
    reference->blit(*expected, CRectangle(0, 0, 20, 20), CPosition(2, 3));
    EXPECT_EQ(readWindowPixels(window(), CRectangle(230, 20, 250, 40)),
              readPixels(expected->getDeviceContext(), CRectangle(0, 0, 20, 20)));
    expected->release();
    reference->release();

    // A partial repaint draws the whole bitmap clipped to the area.
    stainWindow();
    frame->paintArea(nullptr, CRectangle(235, 25, 245, 35));
    const std::vector<COLORREF> whole = readWindowPixels(window(), CRectangle(230, 20, 250, 40));
    // Index 10 * 20 + 10 is the pixel (240,30) in the frame, inside the repainted area. Index 0 is
    // (230,20), outside it, and must still be stained.
    EXPECT_NE(whole[size_t(10 * 20 + 10)], kStale);
    EXPECT_EQ(whole[0], kStale);
}

TEST_F(PaintingTest, UnbufferedContainerDrawsStraightIntoTheWindow)
{
    outer->setBuffered(false);
    inner->setBuffered(false);
    // Turning buffering off gives up the existing offscreen surface at once, and the check at the
    // end shows that painting does not create a new one.
    EXPECT_EQ(outer->offscreenSurface(), nullptr);
    stainWindow();
    frame->paintArea(nullptr, CRectangle(0, 0, 300, 200));
    expectRepaintedExactly(CRectangle(0, 0, 300, 200));
    EXPECT_EQ(outer->offscreenSurface(), nullptr);
}

TEST_F(PaintingTest, OffscreenSurfaceFollowsTheContainersSize)
{
    COffscreenSurface* first = outer->offscreenSurface();
    ASSERT_NE(first, nullptr) << "created when the container was attached";
    EXPECT_EQ(first->getWidth(), 200);
    // The new size is 100 by 50, and the offscreen surface has to match it. `first` may be gone
    // after this, so the surface is fetched again.
    outer->setBounds(CRectangle(20, 20, 120, 70));
    ASSERT_NE(outer->offscreenSurface(), nullptr);
    EXPECT_EQ(outer->offscreenSurface()->getWidth(), 100);
    EXPECT_EQ(outer->offscreenSurface()->getHeight(), 50);
    EXPECT_TRUE(outer->needsRedraw());
    frame->removeChild(outer, false);
    EXPECT_EQ(outer->offscreenSurface(), nullptr) << "released when detached";
    // Puts the container back so that the frame owns it again and TearDown frees it with the rest.
    frame->addChild(outer);
}
