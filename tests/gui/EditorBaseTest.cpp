// The editor bases: the window-less defaults, and the window editor's rectangle, key and
// wheel forwarding, pending refresh, edit brackets through the effect, the message pump's
// timing against a controlled clock and its guard against re-entry from the host.

#include "editor/EditorBase.h"
#include "editor/GuiEditorBase.h"
#include "gui/CFrame.h"
#include "gui/COffscreenSurface.h"
#include "gui/KnobMode.h"
#include "gui/SystemClock.h"
#include "host/EffectBaseExt.h"
#include "host/KeyCodeRecord.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ViewProbe.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class PlainEffect : public EffectBaseExt {
public:
    explicit PlainEffect(HostCallback host) : EffectBaseExt(host, 1, 24) {}
    void processAccumulate(float**, float**, int32_t) override {}
};

class CountingEditorBase : public EditorBase {
public:
    using EditorBase::EditorBase;
    void refresh() override { ++refreshes; }
    int refreshes = 0;
};

class ProbeEditor : public GuiEditorBase {
public:
    using GuiEditorBase::GuiEditorBase;
    ~ProbeEditor() override
    {
        if (frame)
            frame->release();
    }
    void refresh() override { ++refreshes; }
    void idleTick() override
    {
        ++idleCalls;
        GuiEditorBase::idleTick();
    }
    void openFrame(const CRectangle& bounds)
    {
        frame = new CFrame(bounds, static_cast<HWND>(parentWindow), this);
        pumpPendingMessages();
    }

    int refreshes = 0;
    int idleCalls = 0;
};

// A clock the test moves by hand; sleeping only records the request.
struct ManualClock {
    static inline uint32_t now = 0;
    static inline std::vector<uint32_t> sleeps;
    static uint32_t tick() { return now; }
    static void sleep(uint32_t milliseconds) { sleeps.push_back(milliseconds); }

    ManualClock(uint32_t start)
    {
        now = start;
        sleeps.clear();
        SystemClock::tickCount = &tick;
        SystemClock::sleep = &sleep;
    }
    ~ManualClock() { SystemClock::useSystem(); }
};

class GuiEditorTest : public testing::Test {
protected:
    void SetUp() override
    {
        effect = new PlainEffect(RecordingHost::callback());
        editor = new ProbeEditor(effect);
    }
    // The effect owns the editor and destroys it.
    void TearDown() override { delete effect; }

    // A new effect and editor, for tests that set the clock first: the editor reads
    // it at construction.
    void recreate()
    {
        delete effect;
        effect = new PlainEffect(RecordingHost::callback());
        editor = new ProbeEditor(effect);
        host.clear();
    }

    RecordingHost host;
    PlainEffect* effect = nullptr;
    ProbeEditor* editor = nullptr;
};

}

TEST(EditorBaseDefaults, HoldTheParentWindowAndShowNothing)
{
    CountingEditorBase editor(nullptr);
    EditorRect* rect = reinterpret_cast<EditorRect*>(1);
    EXPECT_EQ(editor.queryRect(&rect), 0);
    EXPECT_EQ(rect, nullptr);
    EXPECT_FALSE(editor.hasWindow());
    int parent = 0;
    EXPECT_EQ(editor.openWindow(&parent), 0);
    EXPECT_TRUE(editor.hasWindow());
    KeyCodeRecord key{65, 0, 0, {0, 0}};
    EXPECT_EQ(editor.keyPressed(&key), -1);
    EXPECT_EQ(editor.keyReleased(&key), -1);
    EXPECT_EQ(editor.setKnobBehaviour(2), 0);
    EXPECT_FALSE(editor.wheelTurned(1.0f));
    editor.idleTick();
    EXPECT_EQ(editor.refreshes, 0);
    editor.requestRefresh();
    editor.idleTick();
    editor.idleTick();
    EXPECT_EQ(editor.refreshes, 1) << "one request, one refresh";
    editor.closeWindow();
    EXPECT_FALSE(editor.hasWindow());
}

TEST_F(GuiEditorTest, RegistersWithItsEffectAndReportsItsRectangle)
{
    EXPECT_EQ(effect->attachedEditor(), editor);
    EXPECT_EQ(effect->effectRecord()->flagBits & 1, 1);
    EditorRect* rect = nullptr;
    EXPECT_EQ(editor->queryRect(&rect), 1);
    ASSERT_EQ(rect, &editor->editorRect());
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 0);
    EXPECT_EQ(rect->right, 0);
    // The dispatcher's editor-rectangle code reaches it.
    EditorRect* throughHost = nullptr;
    EXPECT_EQ(effect->dispatch(opEditorRect, 0, 0, &throughHost, 0.0f), 1);
    EXPECT_EQ(throughHost, rect);
}

TEST_F(GuiEditorTest, WithoutAFrameKeysAndWheelAreNotHandled)
{
    KeyCodeRecord key{65, 0x25, 0, {0, 0}};
    EXPECT_EQ(editor->keyPressed(&key), -1);
    EXPECT_EQ(editor->keyReleased(&key), -1);
    EXPECT_FALSE(editor->wheelTurned(-1.0f));
    EditorRect area{0, 0, 10, 10};
    editor->paintArea(&area);
    editor->paintArea(nullptr);
    EXPECT_EQ(editor->getFrame(), nullptr);
}

TEST_F(GuiEditorTest, OpeningAndParameterChangesRefreshAtTheNextIdleCall)
{
    TestHostWindow parent(100, 100);
    EXPECT_EQ(editor->openWindow(parent.handle()), 0);
    EXPECT_TRUE(editor->hasWindow());
    EXPECT_EQ(editor->refreshes, 0);
    editor->idleTick();
    EXPECT_EQ(editor->refreshes, 1);
    editor->idleTick();
    EXPECT_EQ(editor->refreshes, 1);
    editor->parameterChanged(3, 0.25f);
    effect->dispatch(opEditorIdle, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(editor->refreshes, 2);
    editor->closeWindow();
    EXPECT_FALSE(editor->hasWindow());
}

TEST_F(GuiEditorTest, KnobModeIsProcessWideAndReadByTheFrame)
{
    EXPECT_EQ(editor->setKnobBehaviour(2), 1);
    EXPECT_EQ(processKnobMode(), 2);
    CFrame* frame = new CFrame(CRectangle(0, 0, 10, 10), nullptr, editor);
    EXPECT_EQ(frame->knobMode(), 2);
    EXPECT_EQ(effect->dispatch(opEditorKnobMode, 0, 1, nullptr, 0.0f), 1);
    EXPECT_EQ(frame->knobMode(), 1);
    frame->release();
    setProcessKnobMode(0);
}

TEST_F(GuiEditorTest, EditBracketsReachTheHostThroughTheEffect)
{
    editor->editStarted(7);
    editor->editEnded(7);
    CFrame* frame = new CFrame(CRectangle(0, 0, 10, 10), nullptr, editor);
    frame->editStarted(3);
    frame->editEnded(3);
    frame->release();
    std::vector<std::pair<int32_t, int32_t>> brackets;
    for (const HostRequestLog& request : host.requests())
        if (request.code == hostBeginEdit || request.code == hostEndEdit)
            brackets.push_back({request.code, request.index});
    EXPECT_EQ(brackets, (std::vector<std::pair<int32_t, int32_t>>{
                            {hostBeginEdit, 7}, {hostEndEdit, 7}, {hostBeginEdit, 3}, {hostEndEdit, 3}}));
}

TEST_F(GuiEditorTest, PumpRunsTheIdleWorkAtMostEvery46Milliseconds)
{
    ManualClock clock(1000);
    // A fresh editor reads the clock at construction: its first pump runs at once.
    recreate();
    ProbeEditor* timed = editor;

    struct Step {
        uint32_t tick;
        bool idleRuns;
        bool sleeps;
    };
    // A run at time t sets the next idle time to t + 100, where t counts the 4 ms
    // sleep when there was one; a call may come up to 50 ms early, after its own 4 ms
    // sleep. So after a run without a sleep the next one comes 46 ms later at the
    // soonest, after a run that slept first 50 ms later; every call before that sleeps.
    const Step steps[] = {
        {1000, true, false}, {1010, false, true}, {1045, false, true}, {1046, true, true}, {1095, false, true},
        {1096, true, true},  {1300, true, false}, {1345, false, true}, {1346, true, true},
    };
    for (const Step& step : steps) {
        ManualClock::now = step.tick;
        ManualClock::sleeps.clear();
        const int idleBefore = timed->idleCalls;
        const size_t hostIdleBefore = host.requestsWithCode(hostIdle).size();
        timed->pumpMessages();
        EXPECT_EQ(timed->idleCalls - idleBefore, step.idleRuns ? 1 : 0) << step.tick;
        EXPECT_EQ(host.requestsWithCode(hostIdle).size() - hostIdleBefore, step.idleRuns ? 1u : 0u) << step.tick;
        EXPECT_EQ(ManualClock::sleeps, step.sleeps ? std::vector<uint32_t>{4} : std::vector<uint32_t>{}) << step.tick;
    }
}

TEST_F(GuiEditorTest, PumpKeepsItsTimingAcrossTheTickCountsWrap)
{
    ManualClock clock(0xFFFFFFF0u);
    recreate();
    editor->pumpMessages(); // runs; next idle time wraps to 0x54
    const int afterFirst = editor->idleCalls;
    ManualClock::now = 0x10; // 32 ms later, past the wrap
    editor->pumpMessages();
    EXPECT_EQ(editor->idleCalls, afterFirst) << "too early";
    ManualClock::now = 0x40; // 80 ms after the first run
    editor->pumpMessages();
    EXPECT_EQ(editor->idleCalls, afterFirst + 1);
}

TEST_F(GuiEditorTest, IdleCallFromTheHostDuringThePumpDoesNoIdleWork)
{
    ManualClock clock(5000);
    recreate();
    TestHostWindow parent(120, 80);
    editor->openWindow(parent.handle());
    editor->openFrame(CRectangle(0, 0, 120, 80));
    auto* probe = new ViewProbe(CRectangle(0, 0, 20, 20), kRedCColor);
    editor->getFrame()->addChild(probe);
    editor->idleTick(); // takes the opening refresh and draws the new view
    const int refreshesBefore = editor->refreshes;
    const int paintsBefore = probe->paints;

    editor->requestRefresh();
    probe->markForRedraw(true);
    bool sawInIdle = false;
    host.answerWith(hostIdle, [&](const HostRequestLog&) {
        sawInIdle = editor->isInIdle();
        effect->dispatch(opEditorIdle, 0, 0, nullptr, 0.0f);
        return OrvWord(0);
    });
    ManualClock::now = 6000;
    // The pump's own idleTick runs first (refreshing), then the host calls back in.
    editor->pumpMessages();
    EXPECT_TRUE(sawInIdle);
    EXPECT_FALSE(editor->isInIdle());
    EXPECT_EQ(editor->refreshes, refreshesBefore + 1);
    EXPECT_EQ(probe->paints, paintsBefore + 1);

    // Pending work left for the host's call back is not done inside the pump.
    ManualClock::now = 7000;
    host.answerWith(hostIdle, [&](const HostRequestLog&) {
        editor->requestRefresh();
        probe->markForRedraw(true);
        effect->dispatch(opEditorIdle, 0, 0, nullptr, 0.0f);
        return OrvWord(0);
    });
    editor->pumpMessages();
    EXPECT_EQ(editor->refreshes, refreshesBefore + 1);
    EXPECT_TRUE(probe->needsRedraw());
    editor->idleTick();
    EXPECT_EQ(editor->refreshes, refreshesBefore + 2);
    EXPECT_FALSE(probe->needsRedraw());
}

TEST_F(GuiEditorTest, FrameRunsTheEditorsPumpAndReadsTheClockThroughIt)
{
    ManualClock clock(9000);
    recreate();
    CFrame* frame = new CFrame(CRectangle(0, 0, 10, 10), nullptr, editor);
    EXPECT_EQ(frame->tickCount(), 9000u);
    host.clear();
    ManualClock::now = 9200;
    frame->runIdle();
    EXPECT_EQ(host.requestsWithCode(hostIdle).size(), 1u);
    frame->release();
}

TEST_F(GuiEditorTest, KeysAndWheelReachTheFrame)
{
    TestHostWindow parent(200, 120);
    editor->openWindow(parent.handle());
    editor->openFrame(CRectangle(0, 0, 200, 120));
    auto* probe = new ViewProbe(CRectangle(20, 20, 80, 60), kRedCColor);
    editor->getFrame()->addChild(probe);
    probe->keyAnswer = 1;
    KeyCodeRecord key{0, 0x26, 0, {0, 0}};
    // Keys reach the focused view only; with none the host keeps them.
    EXPECT_EQ(editor->keyPressed(&key), -1);
    EXPECT_EQ(effect->dispatch(opEditorKeyUp, 0, 0x26, nullptr, 0.0f), -1);
    EXPECT_EQ(probe->sequence(), "");
    editor->getFrame()->giveFocusTo(probe);
    EXPECT_EQ(editor->keyPressed(&key), 1);
    EXPECT_EQ(effect->dispatch(opEditorKeyUp, 0, 0x26, nullptr, 0.0f), 1);
    EXPECT_EQ(probe->sequence(), "key keyup");

    // The wheel goes to the view under the cursor, located through the parent window.
    RECT parentRect;
    GetWindowRect(parent.handle(), &parentRect);
    SetCursorPos(parentRect.left + 30, parentRect.top + 40);
    EXPECT_TRUE(editor->wheelTurned(-1.0f));
    ASSERT_EQ(probe->calls.size(), 3u);
    EXPECT_EQ(probe->calls[2].where, CPosition(30, 40));
    EXPECT_FLOAT_EQ(probe->calls[2].distance, -1.0f);
    SetCursorPos(parentRect.left + 150, parentRect.top + 100);
    EXPECT_FALSE(editor->wheelTurned(1.0f));
}

TEST_F(GuiEditorTest, PaintAreaDrawsThePartOrTheWholeFrame)
{
    TestHostWindow parent(200, 120);
    editor->openWindow(parent.handle());
    editor->openFrame(CRectangle(0, 0, 200, 120));
    auto* inside = new ViewProbe(CRectangle(10, 10, 40, 40), kRedCColor);
    auto* outside = new ViewProbe(CRectangle(100, 60, 140, 100), kRedCColor);
    editor->getFrame()->addChild(inside);
    editor->getFrame()->addChild(outside);
    inside->paints = 0;
    outside->paints = 0;
    EditorRect area{5, 5, 45, 45}; // top, left, bottom, right
    editor->paintArea(&area);
    EXPECT_EQ(inside->paints, 1);
    EXPECT_EQ(outside->paints, 0);
    editor->paintArea(nullptr);
    EXPECT_EQ(inside->paints, 2);
    EXPECT_EQ(outside->paints, 1);
}

TEST_F(GuiEditorTest, ResizeGoesThroughAHostThatCanSizeWindows)
{
    host.claimCapability("sizeWindow");
    host.answer(hostResizeWindow, 1);
    const int32_t border = GetSystemMetrics(SM_CYDLGFRAME);
    TestHostWindow wrapper(240 + 2 * border, 160 + 2 * border);
    editor->openWindow(wrapper.handle());
    editor->openFrame(CRectangle(0, 0, 240, 160));
    CFrame* frame = editor->getFrame();
    EXPECT_TRUE(frame->resize(300, 180));
    const auto requests = host.requestsWithCode(hostResizeWindow);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].index, 300);
    EXPECT_EQ(requests[0].value, 180);
    RECT frameRect;
    RECT wrapperRect;
    GetWindowRect(frame->nativeWindow(), &frameRect);
    GetWindowRect(wrapper.handle(), &wrapperRect);
    EXPECT_EQ(frameRect.right - frameRect.left, 300);
    EXPECT_EQ(frameRect.bottom - frameRect.top, 180);
    EXPECT_EQ(wrapperRect.right - wrapperRect.left, 240 + 2 * border) << "the host resizes its own windows";
    CRectangle bounds;
    frame->getBounds(bounds);
    EXPECT_EQ(bounds, CRectangle(0, 0, 300, 180));
    ASSERT_NE(frame->offscreenSurface(), nullptr);
    EXPECT_EQ(frame->offscreenSurface()->getWidth(), 300);

    // A host that refuses leaves the frame to resize the windows itself: the wrapper,
    // no longer snug after the host's resize, now follows the frame too.
    host.answer(hostResizeWindow, 0);
    EXPECT_TRUE(frame->resize(320, 200));
    GetWindowRect(frame->nativeWindow(), &frameRect);
    GetWindowRect(wrapper.handle(), &wrapperRect);
    EXPECT_EQ(frameRect.right - frameRect.left, 320);
    EXPECT_EQ(wrapperRect.right - wrapperRect.left, 320);
    EXPECT_EQ(host.requestsWithCode(hostResizeWindow).size(), 2u);
}

TEST_F(GuiEditorTest, EveryPumpDrawsWhatAGestureChangedBeforeTheIdleWorkIsDue)
{
    ManualClock clock(5000);
    recreate();
    TestHostWindow parent(200, 120);
    editor->openWindow(parent.handle());
    editor->openFrame(CRectangle(0, 0, 200, 120));
    CFrame* frame = editor->getFrame();
    ASSERT_NE(frame, nullptr);
    auto* dirty = new CView(CRectangle(10, 10, 30, 30));
    frame->addChild(dirty);
    editor->pumpMessages(); // the idle work runs; the next is 100 ms away
    const int idleRuns = editor->idleCalls;
    for (uint32_t tick : {5004u, 5008u, 5012u}) {
        ManualClock::now = tick;
        dirty->markForRedraw(true);
        editor->pumpMessages();
        EXPECT_FALSE(dirty->needsRedraw()) << "drawn in the pass at " << tick;
    }
    EXPECT_EQ(editor->idleCalls, idleRuns) << "the idle work keeps its pace";
    editor->closeWindow();
}
