/*
 * Runs GUI tests as a script on one thread against a real window on another. The test's own thread
 * owns the windows and pumps messages in drive, while the script sends system input and waits. A
 * gate keeps the two in step: the window thread parks after a pass until the script grants more,
 * so input and key state are in place before the window looks at them. The editor and listener
 * write what happens into an event log, and bitmaps painted in coded colours let a pixel reveal
 * which frame was drawn. SetUp builds the window, effect, editor and frame in dependency order,
 * and TearDown takes them apart.
 */
#include "tests/gui/GuiTestWindow.h"

#include "tests/gui/GuiTestSupport.h"

#include "gui/KnobMode.h"
#include "gui/SystemClock.h"
#include "host/Module.h"

#include <algorithm>
#include <thread>

namespace {

constexpr int kFrameRedBase = 10;
// Frame n is painted with red 10 + 3n, which fits a byte up to frame 81 (253); frame 82 would wrap
// to 0.
constexpr int kFrameRedStep = 3;
constexpr int kFrameGreen = 40;
constexpr int kFrameBlue = 90;
constexpr int kSettlePasses = 3;
// Only a safety net against a test that would otherwise hang: every wait ends on the event it
// waits for, and a loaded machine may take seconds to deliver it.
constexpr DWORD kWaitLimitMs = 15000;
// A thread's reading of the key and button state is cached for 50 ms unless it takes a
// key message meanwhile; a changed button or modifier is given this long, while the
// window's thread waits, before that thread's next look.
constexpr DWORD kKeyStateCacheMs = 60;

void pumpQueued()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

} // namespace

std::vector<float> EventLog::changedValues() const
{
    std::vector<float> values;
    for (const GuiEvent& event : events_)
        if (event.kind == GuiEvent::Changed)
            values.push_back(event.value);
    return values;
}

// Drops only repeats that follow each other: 0.2, 0.2, 0.5, 0.2 becomes 0.2, 0.5, 0.2.
std::vector<float> EventLog::distinctValues() const
{
    std::vector<float> values;
    for (float value : changedValues())
        if (values.empty() || values.back() != value)
            values.push_back(value);
    return values;
}

int EventLog::count(GuiEvent::Kind kind) const
{
    int total = 0;
    for (const GuiEvent& event : events_)
        total += event.kind == kind;
    return total;
}

std::string EventLog::shape() const
{
    std::string text;
    // The kind's numeric value picks the letter, so the enumerators must keep the order of the
    // letters.
    for (const GuiEvent& event : events_)
        text += "BCEM"[event.kind];
    return text;
}

void RecordingListener::controlValueChanged(CDrawSurface*, CControl* control)
{
    // Logged before the callback, so onChange already finds this event in the log.
    log.add(GuiEvent::Changed, control->tagOf(), control->currentValue());
    if (onChange)
        onChange(control);
}

int32_t RecordingListener::controlClickedWithModifiers(CDrawSurface*, CControl* control, int32_t buttons)
{
    lastModifierButtons = buttons;
    log.add(GuiEvent::ModifierClick, control->tagOf(), control->currentValue());
    return modifierAnswer;
}

// Counts a finished pass and holds the window thread while the count is above the grant. With 7
// granted, the eighth pass parks here until the script raises the grant or opens the gate. The 1
// ms timeout makes the loop look again, since changing the gate does not signal the thread.
void PassGate::passDone()
{
    ++completed;
    // Waiting on the queue takes in the window system's pending events meanwhile.
    while (gated && completed > granted)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
}

void TestEditor::pumpMessages()
{
    GuiEditorBase::pumpMessages();
    // If a message handler runs a loop of its own that pumps through the editor, drive's loop
    // stands still; counting here keeps settle advancing.
    gate.passDone();
}

void TestEditor::editStarted(int32_t index)
{
    log.add(GuiEvent::Begin, index);
    GuiEditorBase::editStarted(index);
}

void TestEditor::editEnded(int32_t index)
{
    log.add(GuiEvent::End, index);
    GuiEditorBase::editEnded(index);
}

COLORREF filmstripColour(int frameIndex)
{
    return RGB(kFrameRedBase + kFrameRedStep * frameIndex, kFrameGreen, kFrameBlue);
}

// The inverse of filmstripColour: red 19 gives (19 - 10) / 3 = 3, while red 20 leaves a remainder
// and gives -1, as does a wrong green or blue.
int filmstripFrameOf(COLORREF colour)
{
    const int red = GetRValue(colour) - kFrameRedBase;
    if (GetGValue(colour) != kFrameGreen || GetBValue(colour) != kFrameBlue || red < 0 || red % kFrameRedStep)
        return -1;
    return red / kFrameRedStep;
}

// Also returns when the time limit runs out, so the caller has to check firstPaintPending itself.
// The unsigned difference of tick counts stays right when the counter wraps.
void waitForFirstPaint(CFrame* frame)
{
    UpdateWindow(frame->nativeWindow());
    const DWORD start = GetTickCount();
    while (frame->firstPaintPending() && GetTickCount() - start < kWaitLimitMs) {
        pumpQueued();
        Sleep(1);
    }
}

void GuiWindowTest::SetUp()
{
    moduleHandle = GetModuleHandleA(nullptr);
    SystemClock::useSystem();
    setProcessKnobMode(kKnobModeNotSet);
    host = std::make_unique<TestHostWindow>(kWindowWidth, kWindowHeight);
    hostWindow = host->handle();
    // A failed assertion leaves SetUp at once, but TearDown still runs, which is why it tests
    // editor and frame before using them.
    ASSERT_NE(hostWindow, nullptr) << "no window: run under an X display";
    effect = new TestEffect;
    editor = new TestEditor(effect, log, gate);
    frame = new CFrame(CRectangle(0, 0, kWindowWidth, kWindowHeight), hostWindow, editor);
    editor->setFrame(frame);
    frame->setBackdropColour(CColor(GetRValue(kBackdrop), GetGValue(kBackdrop), GetBValue(kBackdrop), 255));
    // Keyboard input goes to the focused window of the foreground thread, so the frame needs both
    // calls to receive typed keys.
    SetForegroundWindow(TestHostWindow::topLevel());
    SetFocus(frame->nativeWindow());
    waitForFirstPaint(frame);
    ASSERT_FALSE(frame->firstPaintPending());
}

void GuiWindowTest::TearDown()
{
    // A failed script must not leave a button or modifier held for the next test.
    for (WORD key : {VK_SHIFT, VK_CONTROL, VK_MENU})
        if (GetAsyncKeyState(key) & 0x8000)
            sendKey(key, true);
    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000)
        sendMouse(MOUSEEVENTF_LEFTUP);
    // The system learns which window is under the cursor only when it moves: parked
    // away, the next test's first move reaches its own new window.
    parkCursor();
    // Detaches the frame first, so the editor is not left with a pointer to it after the release.
    if (editor)
        editor->setFrame(nullptr);
    if (frame)
        frame->release();
    frame = nullptr;
    for (CBitmap* bitmap : bitmaps)
        bitmap->release();
    bitmaps.clear();
    host.reset();
    hostWindow = nullptr;
    delete effect; // and with it the editor
    effect = nullptr;
    editor = nullptr;
    setProcessKnobMode(kKnobModeNotSet);
    // Clears messages left over from the teardown so that the next test does not receive them.
    pumpQueued();
}

CBitmap* GuiWindowTest::makeBitmap(int width, int height, const std::function<void(HDC)>& painter)
{
    auto* bitmap = new CBitmap(frame, width, height);
    // The list holds the reference that TearDown releases; callers borrow the returned pointer and
    // need a retain to keep it longer.
    bitmaps.push_back(bitmap);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ previous = SelectObject(memory, bitmap->imageHandle());
    painter(memory);
    // A bitmap can be selected into only one device context at a time, so it is freed here for the
    // code that draws it later.
    SelectObject(memory, previous);
    DeleteDC(memory);
    return bitmap;
}

static void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    RECT area{left, top, right, bottom};
    // FillRect leaves out the right and bottom edges, so neighbouring frames meet without
    // overlapping.
    FillRect(dc, &area, brush);
    DeleteObject(brush);
}

CBitmap* GuiWindowTest::solidBitmap(int width, int height, COLORREF colour)
{
    return makeBitmap(width, height, [&](HDC dc) { fill(dc, 0, 0, width, height, colour); });
}

CBitmap* GuiWindowTest::filmstrip(int width, int frameHeight, int frames)
{
    return makeBitmap(width, frameHeight * frames, [&](HDC dc) {
        // With a frame height of 20, frame 2 covers rows 40 to 59 and has red 16.
        for (int n = 0; n < frames; ++n)
            fill(dc, 0, n * frameHeight, width, (n + 1) * frameHeight, filmstripColour(n));
    });
}

CBitmap* GuiWindowTest::filmstripAcross(int frameWidth, int height, int frames)
{
    return makeBitmap(frameWidth * frames, height, [&](HDC dc) {
        for (int n = 0; n < frames; ++n)
            fill(dc, n * frameWidth, 0, (n + 1) * frameWidth, height, filmstripColour(n));
    });
}

// Pumps the calling thread's queue, so it belongs on the window's thread; a script uses runFreely
// instead. At least one pass runs, even for 0.
void GuiWindowTest::pumpFor(int milliseconds)
{
    const DWORD start = GetTickCount();
    do {
        pumpQueued();
        Sleep(1);
    } while (int(GetTickCount() - start) < milliseconds);
}

COLORREF GuiWindowTest::pixel(int x, int y)
{
    HDC dc = GetDC(frame->nativeWindow());
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(frame->nativeWindow(), dc);
    return colour;
}

int GuiWindowTest::countPixels(const CRectangle& area, COLORREF colour)
{
    int total = 0;
    for (COLORREF value : pixels(area))
        total += value == colour;
    return total;
}

CRectangle GuiWindowTest::inkBox(const CRectangle& area, COLORREF background)
{
    const std::vector<COLORREF> values = pixels(area);
    // Starts inside out, so the first differing pixel sets all four edges. A lone pixel at (5, 7)
    // yields (5, 7, 6, 8), with right and bottom one past the ink and coordinates relative to the
    // window, not to the area.
    CRectangle box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (int y = 0; y < area.extentY(); ++y) {
        for (int x = 0; x < area.extentX(); ++x) {
            if (values[size_t(y * area.extentX() + x)] == background)
                continue;
            box.left = std::min(box.left, area.left + x);
            box.top = std::min(box.top, area.top + y);
            box.right = std::max(box.right, area.left + x + 1);
            box.bottom = std::max(box.bottom, area.top + y + 1);
        }
    }
    return box.left == INT32_MAX ? CRectangle() : box;
}

// Call it on the thread that owns the windows; the script runs on a second thread and must leave
// message pumping to this one.
void GuiWindowTest::drive(const std::function<void()>& script)
{
    std::atomic<bool> done{false};
    heldKeys.clear();
    // Granting only what is already completed parks the window thread after its first pass, until
    // the script settles.
    gate.granted = gate.completed.load();
    gate.gated = true;
    std::thread driver([&] {
        script();
        // The gate opens before done is set; a window thread still parked in passDone would
        // otherwise never get back to test done.
        gate.gated = false;
        done = true;
    });
    while (!done) {
        pumpQueued();
        gate.passDone();
    }
    driver.join();
    pumpQueued();
}

POINT GuiWindowTest::toScreen(int x, int y)
{
    POINT point{x, y};
    ClientToScreen(frame->nativeWindow(), &point);
    return point;
}

void GuiWindowTest::sendMouse(DWORD flags, int x, int y, DWORD data)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = x;
    input.mi.dy = y;
    input.mi.mouseData = data;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

void GuiWindowTest::sendKey(WORD virtualKey, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    // Supplies the scan code as well, for receivers that read it from the key message.
    input.ki.wScan = WORD(MapVirtualKeyA(virtualKey, 0));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

// Grants three more passes and waits for them. Parked at 8, the target is 11; the window thread
// then also runs pass 12 and parks at its end, because only 12 exceeds the grant.
void GuiWindowTest::settle()
{
    const int target = gate.completed + kSettlePasses;
    gate.granted = target;
    const DWORD began = GetTickCount();
    while (gate.completed < target && GetTickCount() - began < kWaitLimitMs)
        Sleep(1);
}

void GuiWindowTest::runFreely(int milliseconds)
{
    gate.gated = false;
    Sleep(DWORD(milliseconds));
    // Takes over the passes made while the gate was open, so that settle counts from the present
    // number.
    gate.granted = gate.completed.load();
    gate.gated = true;
    settle();
}

void GuiWindowTest::waitForKey(WORD virtualKey, bool down)
{
    const DWORD began = GetTickCount();
    // The top bit tells whether the key is down now; both sides are reduced to bool before they
    // are compared.
    while (((GetAsyncKeyState(virtualKey) & 0x8000) != 0) != down && GetTickCount() - began < kWaitLimitMs)
        Sleep(1);
}

void GuiWindowTest::reassertHeldKeys()
{
    // The resync arrives shortly after the move; keys count as held again once two
    // looks in a row find them all down.
    int steadyLooks = 0;
    const DWORD began = GetTickCount();
    while (steadyLooks < 2 && GetTickCount() - began < kWaitLimitMs) {
        Sleep(10);
        bool allDown = true;
        for (WORD key : heldKeys) {
            if (!(GetAsyncKeyState(key) & 0x8000)) {
                allDown = false;
                sendKey(key, false);
                waitForKey(key, true);
                Sleep(kKeyStateCacheMs);
            }
        }
        // One key found up restarts the count: looks of down, up, down, down count 1, 0, 1, 2.
        // With no held keys, two looks are enough.
        steadyLooks = allDown ? steadyLooks + 1 : 0;
    }
}

void GuiWindowTest::parkCursor()
{
    sendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 65535, 65535);
}

void GuiWindowTest::moveTo(int x, int y)
{
    const POINT target = toScreen(x, y);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // Rounded up, so the system's conversion back lands on the pixel itself.
    const int normalisedX = (target.x * 65536 + width - 1) / width;
    const int normalisedY = (target.y * 65536 + height - 1) / height;
    sendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, normalisedX, normalisedY);
    const DWORD began = GetTickCount();
    POINT now{};
    while (GetCursorPos(&now) && (now.x != target.x || now.y != target.y) && GetTickCount() - began < kWaitLimitMs)
        Sleep(1);
    // Comes before settle, so the window thread is still parked while modifiers are restored and
    // handles the move with them down.
    reassertHeldKeys();
    settle();
}

void GuiWindowTest::press()
{
    sendMouse(MOUSEEVENTF_LEFTDOWN);
    waitForKey(VK_LBUTTON, true);
    // The window thread stays parked during this sleep, so its cached button state is out of date
    // by the time settle lets it look again.
    Sleep(kKeyStateCacheMs);
    settle();
}

void GuiWindowTest::release()
{
    sendMouse(MOUSEEVENTF_LEFTUP);
    waitForKey(VK_LBUTTON, false);
    Sleep(kKeyStateCacheMs);
    settle();
}

void GuiWindowTest::click(int x, int y)
{
    moveTo(x, y);
    press();
    release();
}

void GuiWindowTest::keyDown(WORD virtualKey)
{
    // Only modifiers are remembered, because moveTo presses the keys in this list again if it
    // finds them up.
    if (virtualKey == VK_SHIFT || virtualKey == VK_CONTROL || virtualKey == VK_MENU)
        heldKeys.push_back(virtualKey);
    sendKey(virtualKey, false);
    waitForKey(virtualKey, true);
    Sleep(kKeyStateCacheMs);
    settle();
}

void GuiWindowTest::keyUp(WORD virtualKey)
{
    // Forgotten before the release, so a later move does not press the key again.
    std::erase(heldKeys, virtualKey);
    sendKey(virtualKey, true);
    waitForKey(virtualKey, false);
    Sleep(kKeyStateCacheMs);
    settle();
}

void GuiWindowTest::tap(WORD virtualKey)
{
    keyDown(virtualKey);
    keyUp(virtualKey);
}

void GuiWindowTest::typeText(const char* text)
{
    // Typed keys reach the field as messages, so no cached key state is in the way.
    for (const char* c = text; *c; ++c) {
        const SHORT scan = VkKeyScanA(*c);
        // The low byte of the result is the virtual key and bit 0 of the high byte means Shift: on
        // a US layout 'A' gives 0x0141. Ctrl and Alt bits are not acted on, so the text should
        // need neither.
        const bool shifted = (scan >> 8) & 1;
        if (shifted)
            sendKey(VK_SHIFT, false);
        sendKey(WORD(scan & 0xFF), false);
        sendKey(WORD(scan & 0xFF), true);
        if (shifted)
            sendKey(VK_SHIFT, true);
        settle();
    }
}

void GuiWindowTest::wheel(int notches)
{
    // Negative notches turn the wheel back: -1 becomes 0xFFFFFF88, which the system reads as the
    // signed value -120.
    sendMouse(MOUSEEVENTF_WHEEL, 0, 0, DWORD(notches * WHEEL_DELTA));
    settle();
}
