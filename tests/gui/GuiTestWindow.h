#pragma once
// A real window for the control tests: a host window with a frame inside, an editor that
// records the edit brackets, a listener that records value reports, bitmaps built in code,
// pixel readback from the window, and a second thread that moves and presses the real mouse
// and keyboard (SendInput) while this thread runs the controls' own tracking loops.

#include "editor/GuiEditorBase.h"
#include "gui/CBitmap.h"
#include "gui/CColor.h"
#include "gui/CControl.h"
#include "gui/CFrame.h"
#include "host/EffectBaseExt.h"
#include "tests/gui/GuiTestSupport.h"

#include <gtest/gtest.h>
#include "gui/MouseButtons.h"
#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What a gesture produced, in order: edit brackets from the editor, value reports from
// the listener.
struct GuiEvent {
    enum Kind { Begin, Changed, End, ModifierClick };
    Kind kind;
    int32_t tag;
    float value;
};

class EventLog {
public:
    void add(GuiEvent::Kind kind, int32_t tag, float value = 0.0f) { events_.push_back({kind, tag, value}); }
    void clear() { events_.clear(); }
    const std::vector<GuiEvent>& events() const { return events_; }
    std::vector<float> changedValues() const;
    // The reported values with repeats in a row folded: a control reports again on
    // every pass while it waits to be repainted, so only the changes matter.
    std::vector<float> distinctValues() const;
    int count(GuiEvent::Kind kind) const;
    // "B" for a begin, "C" for a report, "E" for an end, "M" for a modifier hook: the
    // order of a gesture at a glance.
    std::string shape() const;

private:
    std::vector<GuiEvent> events_;
};

class RecordingListener : public CValueListener {
public:
    explicit RecordingListener(EventLog& log) : log(log) {}
    void controlValueChanged(CDrawSurface* surface, CControl* control) override;
    int32_t controlClickedWithModifiers(CDrawSurface* surface, CControl* control, int32_t buttons) override;

    int32_t modifierAnswer = 0;
    int32_t lastModifierButtons = 0;
    // Called on every report; a text test reads the control's text here.
    std::function<void(CControl*)> onChange;

private:
    EventLog& log;
};

class TestEffect : public EffectBaseExt {
public:
    TestEffect() : EffectBaseExt(nullptr, 1, 24) {}
    void processAccumulate(float**, float**, int32_t) override {}
};

// Lets a script decide when the window's thread takes its next pass (a turn of a
// control's tracking loop, or of the test's message loop), so that every pass sees
// input the script has finished giving. While the thread waits it takes in what the
// window system sends it, such as the modifier resync after a pointer move.
struct PassGate {
    std::atomic<int> completed{0};
    std::atomic<int> granted{0};
    std::atomic<bool> gated{false};

    // Called by the window's thread at the end of each pass.
    void passDone();
};

class TestEditor : public GuiEditorBase {
public:
    TestEditor(TestEffect* effect, EventLog& log, PassGate& gate) : GuiEditorBase(effect), log(log), gate(gate) {}
    void setFrame(CFrame* attached) { frame = attached; }
    // The controls call this once per pass of their tracking loops.
    void pumpMessages() override;
    void editStarted(int32_t index) override;
    void editEnded(int32_t index) override;

private:
    EventLog& log;
    PassGate& gate;
};

// Filmstrip frame colours: frame n is (kFrameRedBase + 3n, kFrameGreen, kFrameBlue).
COLORREF filmstripColour(int frameIndex);
// The frame index of a filmstrip colour, or -1.
int filmstripFrameOf(COLORREF colour);

class GuiWindowTest : public ::testing::Test {
protected:
    static constexpr int kWindowWidth = 480;
    static constexpr int kWindowHeight = 320;
    static constexpr COLORREF kBackdrop = RGB(40, 50, 60);

    void SetUp() override;
    void TearDown() override;

    // Adds the view to the frame; the creator's reference goes with the frame's
    // destruction, which removes its children with the release flag.
    template <typename View>
    View* add(View* view)
    {
        frame->addChild(view);
        return view;
    }

    // A screen-compatible bitmap of the size, filled by the painter on a memory DC.
    CBitmap* makeBitmap(int width, int height, const std::function<void(HDC)>& painter);
    // A bitmap of one solid colour.
    CBitmap* solidBitmap(int width, int height, COLORREF colour);
    // Frames of the given size stacked from top to bottom, frame n in filmstripColour(n).
    CBitmap* filmstrip(int width, int frameHeight, int frames);
    // The same side by side, for horizontal layouts.
    CBitmap* filmstripAcross(int frameWidth, int height, int frames);

    // Lets the window process what is queued (painting included) for a moment.
    void pumpFor(int milliseconds);
    // The frame's refresh pass, as the editor's idle call makes it.
    void refresh() { frame->refreshDirty(); }
    COLORREF pixel(int x, int y);
    // The filmstrip frame whose colour the pixel shows, or -1.
    int frameAt(int x, int y) { return filmstripFrameOf(pixel(x, y)); }
    // Counts the pixels of a colour in a rectangle of the window.
    int countPixels(const CRectangle& area, COLORREF colour);
    // The smallest rectangle holding every pixel of the area that is not the
    // background colour; empty (all zero) when there is none.
    CRectangle inkBox(const CRectangle& area, COLORREF background);
    // The pixels of the area, row by row.
    std::vector<COLORREF> pixels(const CRectangle& area) { return readWindowPixels(frame->nativeWindow(), area); }

    // Runs the script on a second thread that drives the real mouse and keyboard,
    // while this thread pumps messages (and the controls track the mouse).
    void drive(const std::function<void()>& script);

    // Script actions (second thread). Positions are in the frame's coordinates.
    void moveTo(int x, int y);
    void press();
    void release();
    void click(int x, int y);
    void keyDown(WORD virtualKey);
    void keyUp(WORD virtualKey);
    void tap(WORD virtualKey);
    void typeText(const char* text);
    void wheel(int notches);
    // Lets this thread make enough passes to have seen the last action, and waits for them.
    void settle();
    // Lets this thread run freely for a while (the tracking loops' idle work repaints).
    void runFreely(int milliseconds);

    EventLog log;
    PassGate gate;
    RecordingListener listener{log};
    TestEffect* effect = nullptr;
    TestEditor* editor = nullptr;
    CFrame* frame = nullptr;
    std::unique_ptr<TestHostWindow> host;
    HWND hostWindow = nullptr;
    std::vector<CBitmap*> bitmaps;

private:
    void sendMouse(DWORD flags, int x = 0, int y = 0, DWORD data = 0);
    void sendKey(WORD virtualKey, bool up);
    POINT toScreen(int x, int y);
    void parkCursor();
    // A pointer move makes the window system resync the modifiers with its own idea of
    // the keyboard, which knows nothing of injected keys: press them again.
    void reassertHeldKeys();
    void waitForKey(WORD virtualKey, bool down);

    std::vector<WORD> heldKeys;
};

// The window procedure's wheel handling and the drawing tests need the frame painted
// once; this brings the window up and waits for that.
void waitForFirstPaint(CFrame* frame);
