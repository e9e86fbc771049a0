// The product's editor as a host meets it: the built plug-in library loaded, its editor opened
// through the dispatcher in a real window, driven by idle calls and by real mouse and keyboard
// input from a second thread, and judged by what the host hears and what the window shows.

#include "host/EffectRecord.h"
#include "host/SpeakerArrangement.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ModalInput.h"
#include "tests/gui/ModuleGdiLedger.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/RecordingHost.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct EditorRectWords {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// Where things are in the shipped skin (x, y, width, height).
constexpr RECT kTimeKnob{180, 100, 180 + 57, 100 + 50};
constexpr RECT kTimeField{186, 163, 186 + 45, 163 + 12};
constexpr RECT kSeedTrigger{300, 190, 300 + 23, 190 + 23};
constexpr RECT kSendMode{701, 211, 701 + 23, 211 + 23};
constexpr RECT kMeterLeft{718, 36, 718 + 12, 36 + 105};
constexpr RECT kMeterRight{732, 36, 732 + 12, 36 + 105};
constexpr RECT kClipLeft{718, 143, 718 + 12, 143 + 3};
constexpr RECT kClipRight{732, 143, 732 + 12, 143 + 3};
constexpr COLORREF kClipLit = RGB(255, 40, 40);
constexpr RECT kBalanceField{794, 197, 794 + 40, 197 + 12};
constexpr RECT kHoldSwitch{199, 190, 199 + 23, 190 + 23};
constexpr RECT kTipLine{129, 221, 129 + 250, 221 + 12};
constexpr RECT kEmptyBackground{450, 10, 460, 20};
constexpr int kButtonHoldBitmap = 2005; // 23 x 46
constexpr int kButtonBitmap = 2006;     // 23 x 46, off above on
constexpr int kButton2Bitmap = 2007;    // 21 x 42
constexpr int kVuOffBitmap = 2008;
constexpr int kVuOnBitmap = 2009;
constexpr int kMeterLeds = 20;

constexpr int kTimeIndex = 1;
constexpr int kSeedIndex = 14;
constexpr int kHoldIndex = 15;
constexpr int kParameterCount = 24;
// The host's key code for the up arrow.
constexpr int kHostArrowUp = 12;
constexpr COLORREF kFieldBackground = RGB(152, 152, 152);
constexpr int kBalanceIndex = 20;
constexpr float kSampleRate = 44100.0f;
constexpr int kBlockFrames = 512;

POINT centreOf(const RECT& rect)
{
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Counts the wheel messages that reach a window, through a procedure laid over its own.
class WheelCounter {
public:
    explicit WheelCounter(HWND window) : window(window)
    {
        count = 0;
        previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WheelCounter::procedure)));
    }
    ~WheelCounter() { SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous)); }
    static inline int count = 0;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_MOUSEWHEEL)
            ++count;
        return CallWindowProcA(previous, window, message, wParam, lParam);
    }
    static inline WNDPROC previous = nullptr;
    HWND window;
};

int childWindowCount(HWND parent)
{
    int count = 0;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        ++count;
    return count;
}

std::vector<COLORREF> bitmapPixels(HMODULE module, int resource, const CRectangle& area)
{
    HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(resource));
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    std::vector<COLORREF> pixels = readPixels(memory, area);
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
    return pixels;
}

class SonavillaEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(library.entry(), nullptr) << library.error();
        record = library.create(RecordingHost::callback());
        ASSERT_NE(record, nullptr);
        module = GetModuleHandleA("Sonavilla.dll");
        ASSERT_NE(module, nullptr);
        // A host answers the effect's idle request with an editor idle call, as real hosts do.
        host.answerWith(hostIdle, [this](const HostRequestLog& request) -> OrvWord {
            dispatchTo(request.record, opEditorIdle);
            return 1;
        });
        dispatch(opSampleRate, 0, 0, nullptr, kSampleRate);
        dispatch(opBlockSize, 0, kBlockFrames);
        dispatch(opActivate, 0, 1);
    }

    void TearDown() override
    {
        if (frameWindow != nullptr)
            closeEditor();
        if (record != nullptr)
            dispatch(opClose);
        pumpPendingMessages();
    }

    OrvWord dispatch(int32_t opcode, int32_t index = 0, OrvWord value = 0, void* pointer = nullptr, float opt = 0.0f)
    {
        return dispatchTo(record, opcode, index, value, pointer, opt);
    }

    void useFourOutputs()
    {
        SpeakerArrangement in{};
        SpeakerArrangement out{};
        in.arrangementType = 1;
        in.channelCount = 2;
        out.arrangementType = 11;
        out.channelCount = 4;
        dispatch(opSetSpeakers, 0, reinterpret_cast<OrvWord>(&in), &out);
        dispatch(opActivate, 0, 0);
        dispatch(opActivate, 0, 1);
    }

    EditorRectWords editorRect()
    {
        EditorRectWords* rect = nullptr;
        EXPECT_EQ(dispatch(opEditorRect, 0, 0, &rect), 1);
        return rect != nullptr ? *rect : EditorRectWords{};
    }

    // Opens the editor in the host window and lets it paint once.
    void openEditor()
    {
        ASSERT_EQ(dispatch(opEditorOpen, 0, 0, parent.handle()), 1);
        frameWindow = GetWindow(parent.handle(), GW_CHILD);
        ASSERT_NE(frameWindow, nullptr) << "the frame opens a child window in the host's";
        // An edit field closed by an earlier test can leave the host's window inactive, and
        // the first click into an inactive window only activates it.
        SetForegroundWindow(TestHostWindow::topLevel());
        SetActiveWindow(TestHostWindow::topLevel());
        SetFocus(parent.handle());
        idleFor(120);
    }

    void closeEditor()
    {
        dispatch(opEditorClose);
        pumpPendingMessages();
        frameWindow = nullptr;
    }

    void idle()
    {
        pumpPendingMessages();
        dispatch(opEditorIdle);
        pumpPendingMessages();
    }

    void idleFor(int milliseconds)
    {
        const DWORD began = GetTickCount();
        do {
            idle();
            Sleep(5);
        } while (int(GetTickCount() - began) < milliseconds);
    }

    // Runs the script on a second thread (real input) while this thread plays the host: it
    // pumps messages and idles the editor until the script is done, then a little longer.
    void drive(const std::function<void()>& script)
    {
        std::atomic<bool> done{false};
        std::thread driver([&] {
            script();
            done = true;
        });
        while (!done) {
            if (holdHost) {
                hostParked = true;
                Sleep(1);
                continue;
            }
            hostParked = false;
            idle();
            Sleep(2);
        }
        driver.join();
        hostParked = false;
        idleFor(60);
    }

    // Script step: presses the left button at a screen point. The controls read the button
    // state when the press message arrives, and Wine answers a thread's key-state queries
    // from a cache for 50 ms after its last one; so this thread stays away from the window
    // system until that cache is stale and the press is seen as it is.
    void pressAt(POINT at)
    {
        moveCursorToScreen(at.x, at.y);
        holdHost = true;
        while (!hostParked)
            Sleep(1);
        pressLeftButton();
        Sleep(kKeyStateCacheMs);
        holdHost = false;
        Sleep(kKeyStateCacheMs);
    }

    void releaseButton()
    {
        releaseLeftButton();
        Sleep(kKeyStateCacheMs);
    }

    void clickAt(POINT at)
    {
        pressAt(at);
        releaseButton();
    }

    // A tap as touchpads give it: press and release queued together while this thread,
    // the host's, is away from its messages; then the host idles.
    void tap(const RECT& target)
    {
        const POINT at = onScreen(centreOf(target));
        moveCursorToScreen(at.x, at.y);
        pressLeftButton();
        releaseLeftButton();
        idleFor(150);
    }

    // The host's arrow key; the editor's answer.
    OrvWord arrowKey()
    {
        const OrvWord down = dispatch(opEditorKeyDown, 0, kHostArrowUp);
        const OrvWord up = dispatch(opEditorKeyUp, 0, kHostArrowUp);
        EXPECT_EQ(down, up);
        return down;
    }

    // Requests about parameter edits and values, any index.
    size_t editRequests()
    {
        return host.requestsWithCode(hostBeginEdit).size() + host.requestsWithCode(hostEndEdit).size() +
               host.requestsWithCode(hostAutomate).size();
    }

    POINT onScreen(POINT inFrame) const
    {
        ClientToScreen(frameWindow, &inFrame);
        return inFrame;
    }

    // Script step: clicks a value field and waits for its edit window; none within the time.
    HWND openField(const RECT& field)
    {
        clickAt(onScreen(centreOf(field)));
        for (int wait = 0; wait < 200; ++wait) {
            if (HWND edit = FindWindowExA(frameWindow, nullptr, "EDIT", nullptr))
                return edit;
            Sleep(10);
        }
        return nullptr;
    }

    void waitForFieldClosed()
    {
        for (int wait = 0; wait < 200 && FindWindowExA(frameWindow, nullptr, "EDIT", nullptr) != nullptr; ++wait)
            Sleep(10);
    }

    // What a user sees on clicking the field: its text, in the native edit field that opens
    // over it; Return closes the field again, unchanged.
    std::string fieldText(const RECT& field)
    {
        std::string text = "(no edit field)";
        drive([&] {
            if (HWND edit = openField(field)) {
                char buffer[256] = {};
                GetWindowTextA(edit, buffer, sizeof buffer);
                text = buffer;
                tapKey(VK_RETURN);
                waitForFieldClosed();
            }
        });
        return text;
    }

    void typeIntoField(const RECT& field, const char* typed)
    {
        drive([&] {
            if (openField(field) != nullptr) {
                typeCharacters(typed);
                tapKey(VK_RETURN);
                waitForFieldClosed();
            }
        });
    }

    void click(const RECT& target)
    {
        const POINT at = onScreen(centreOf(target));
        drive([&] { clickAt(at); });
    }

    // The effect's own text and unit for a parameter, as the host reads them.
    std::string effectText(int32_t index)
    {
        char text[256] = {};
        char unit[256] = {};
        dispatch(opParameterText, index, 0, text);
        dispatch(opParameterUnit, index, 0, unit);
        return std::string(text) + unit;
    }

    // What a value field shows for the parameter: the effect's text and unit one space apart.
    std::string fieldShows(int32_t index)
    {
        char text[256] = {};
        char unit[256] = {};
        dispatch(opParameterText, index, 0, text);
        dispatch(opParameterUnit, index, 0, unit);
        std::string number(text);
        std::string bare(unit);
        while (!number.empty() && number.back() == ' ')
            number.pop_back();
        const size_t first = bare.find_first_not_of(' ');
        bare.erase(0, first == std::string::npos ? bare.size() : first);
        return bare.empty() ? number : number + " " + bare;
    }

    float parameter(int32_t index) { return record->getValueFn(record, index); }

    std::vector<const HostRequestLog*> requestsFor(int32_t code, int32_t index)
    {
        std::vector<const HostRequestLog*> found;
        for (const HostRequestLog& request : host.requests())
            if (request.code == code && request.index == index)
                found.push_back(&request);
        return found;
    }

    // One host block through the overwrite callback; answers the output peaks of the first
    // two channels.
    void process(const std::vector<float>& left, const std::vector<float>& right, float* peakLeft = nullptr,
                 float* peakRight = nullptr, std::vector<float>* outLeft = nullptr)
    {
        const int32_t frames = int32_t(left.size());
        std::vector<float> outputs[4];
        for (auto& channel : outputs)
            channel.assign(left.size(), 0.0f);
        float* in[2] = {const_cast<float*>(left.data()), const_cast<float*>(right.data())};
        float* out[4] = {outputs[0].data(), outputs[1].data(), outputs[2].data(), outputs[3].data()};
        record->overwriteFn(record, in, out, frames);
        float peaks[2] = {0.0f, 0.0f};
        for (int channel = 0; channel < 2; ++channel)
            for (float sample : outputs[channel])
                peaks[channel] = std::max(peaks[channel], std::fabs(sample));
        if (peakLeft != nullptr)
            *peakLeft = std::max(*peakLeft, peaks[0]);
        if (peakRight != nullptr)
            *peakRight = std::max(*peakRight, peaks[1]);
        if (outLeft != nullptr)
            *outLeft = outputs[0];
    }

    std::vector<COLORREF> windowArea(const RECT& area)
    {
        return readWindowPixels(frameWindow, CRectangle(area.left, area.top, area.right, area.bottom));
    }

    // Whether the window shows the button's picture for the state (off above on).
    bool showsButtonState(const RECT& button, int bitmap, int pictureSize, bool on)
    {
        const RECT shown{button.left, button.top, button.left + pictureSize, button.top + pictureSize};
        const int top = on ? pictureSize : 0;
        return windowArea(shown) == bitmapPixels(module, bitmap, CRectangle(0, top, pictureSize, top + pictureSize));
    }

    // What the window shows of each LED of a meter, from the bottom: '#' the lit picture,
    // '.' the unlit one, '?' neither.
    std::string ledPattern(const RECT& meter)
    {
        const int width = meter.right - meter.left;
        const int height = meter.bottom - meter.top;
        const std::vector<COLORREF> shown = windowArea(meter);
        const std::vector<COLORREF> lit = bitmapPixels(module, kVuOnBitmap, CRectangle(0, 0, width, height));
        const std::vector<COLORREF> unlit = bitmapPixels(module, kVuOffBitmap, CRectangle(0, 0, width, height));
        std::string pattern;
        for (int led = 1; led <= kMeterLeds; ++led) {
            const int top = int(float(height) * (float(kMeterLeds - led) / float(kMeterLeds)));
            const int bottom = int(float(height) * (float(kMeterLeds - led + 1) / float(kMeterLeds)));
            bool isLit = true;
            bool isUnlit = true;
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < width; ++x) {
                    const size_t at = size_t(y * width + x);
                    isLit = isLit && shown[at] == lit[at];
                    isUnlit = isUnlit && shown[at] == unlit[at];
                }
            pattern += isLit ? '#' : (isUnlit ? '.' : '?');
        }
        return pattern;
    }

    // The number of lit LEDs the window shows for a meter, counted from the bottom up to the
    // first unlit one; -1 when an LED shows neither picture.
    int litLeds(const RECT& meter)
    {
        const std::string pattern = ledPattern(meter);
        if (pattern.find('?') != std::string::npos)
            return -1;
        const size_t firstUnlit = pattern.find('.');
        return firstUnlit == std::string::npos ? kMeterLeds : int(firstUnlit);
    }

    // The LEDs a peak lights: the meter reads -60 to 0 dBFS over its LEDs.
    static int ledsFor(float peak)
    {
        const float dbfs = peak > 0.0f ? 20.0f * std::log10(peak) : -200.0f;
        const float shown = std::min(std::max((dbfs + 60.0f) / 60.0f, 0.0f), 1.0f);
        const int unlit = int((1.0f - shown) * float(kMeterLeds) + 0.5f);
        return kMeterLeds - unlit;
    }

    // Whether every pixel of the clip mark shows the lit colour.
    bool clipMarkLit(const RECT& mark)
    {
        for (COLORREF pixel : windowArea(mark))
            if (pixel != kClipLit)
                return false;
        return true;
    }

    static constexpr DWORD kKeyStateCacheMs = 70;
    std::atomic<bool> holdHost{false};
    std::atomic<bool> hostParked{false};

    PluginLibrary library{PluginLibrary::builtPath("sonavilla")};
    RecordingHost host;
    EffectRecord* record = nullptr;
    HMODULE module = nullptr;
    TestHostWindow parent{880, 260};
    HWND frameWindow = nullptr;
};

} // namespace

TEST_F(SonavillaEditor, RectangleIsCutToTheStereoSectionUnlessTheEffectFeedsFourOutputs)
{
    EXPECT_EQ(record->flagBits & 1, 1) << "the product has an editor";
    EXPECT_EQ(editorRect().right, 767) << "asked before opening, the stereo size";
    openEditor();
    EditorRectWords rect = editorRect();
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.bottom, 238);
    EXPECT_EQ(rect.right, 767);
    RECT client{};
    GetClientRect(frameWindow, &client);
    EXPECT_EQ(client.right, 767) << "the stereo frame ends before the surround column";
    EXPECT_EQ(client.bottom, 238);
    EXPECT_EQ(fieldText(kBalanceField), "(no edit field)") << "the surround column is not there";
    closeEditor();

    useFourOutputs();
    EXPECT_EQ(editorRect().right, 860) << "asked before opening";
    openEditor();
    rect = editorRect();
    EXPECT_EQ(rect.right, 860);
    GetClientRect(frameWindow, &client);
    EXPECT_EQ(client.right, 860);
    EXPECT_EQ(rect.bottom, 238);
    EXPECT_EQ(fieldText(kBalanceField), fieldShows(kBalanceIndex));
    EXPECT_NE(effectText(kBalanceIndex), "");
}

TEST_F(SonavillaEditor, DraggingTheTimeKnobAutomatesRisingValuesInOneEdit)
{
    dispatch(opEditorKnobMode, 0, 2); // linear: upwards is more
    openEditor();
    const float before = parameter(kTimeIndex);
    host.clear();

    const POINT grip = onScreen(centreOf(kTimeKnob));
    drive([&] {
        pressAt(grip);
        for (int step = 1; step <= 8; ++step) {
            moveCursorToScreen(grip.x, grip.y - 5 * step);
            Sleep(50);
        }
        releaseButton();
    });

    const auto begins = requestsFor(hostBeginEdit, kTimeIndex);
    const auto ends = requestsFor(hostEndEdit, kTimeIndex);
    const auto automated = requestsFor(hostAutomate, kTimeIndex);
    ASSERT_EQ(begins.size(), 1u);
    ASSERT_EQ(ends.size(), 1u);
    ASSERT_GE(automated.size(), 3u) << "each step of the drag reaches the host";
    EXPECT_LT(begins.front(), automated.front()) << "the edit begins before the first value";
    EXPECT_GT(ends.front(), automated.back()) << "and ends after the last";
    for (size_t i = 1; i < automated.size(); ++i)
        EXPECT_GT(automated[i]->opt, automated[i - 1]->opt) << "step " << i;
    EXPECT_GT(automated.front()->opt, before);
    // 40 pixels up of the 200 that span the range.
    EXPECT_NEAR(parameter(kTimeIndex), before + 0.2f, 0.03f);
    EXPECT_EQ(parameter(kTimeIndex), automated.back()->opt);

    EXPECT_EQ(fieldText(kTimeField), fieldShows(kTimeIndex));
}

TEST_F(SonavillaEditor, TypedTimeIsWhatTheEffectMakesOfIt)
{
    openEditor();
    host.clear();
    typeIntoField(kTimeField, "2.5");
    EXPECT_NEAR(parameter(kTimeIndex), 0.6075f, 0.001f);
    const auto automated = requestsFor(hostAutomate, kTimeIndex);
    ASSERT_EQ(automated.size(), 1u);
    EXPECT_EQ(automated.front()->opt, parameter(kTimeIndex));
    EXPECT_EQ(requestsFor(hostBeginEdit, kTimeIndex).size(), 1u);
    EXPECT_EQ(requestsFor(hostEndEdit, kTimeIndex).size(), 1u);
    EXPECT_EQ(fieldText(kTimeField), "2.50 s");

    // A text the effect cannot read changes nothing, and the field shows the value again.
    host.clear();
    typeIntoField(kTimeField, "abc");
    EXPECT_NEAR(parameter(kTimeIndex), 0.6075f, 0.001f);
    EXPECT_TRUE(requestsFor(hostAutomate, kTimeIndex).empty());
    EXPECT_EQ(fieldText(kTimeField), "2.50 s");
}

TEST_F(SonavillaEditor, SeedTriggerDrawsANewSeedAndStaysOff)
{
    openEditor();
    ASSERT_TRUE(showsButtonState(kSeedTrigger, kButtonBitmap, 23, false));
    for (int click = 0; click < 2; ++click) {
        const float before = parameter(kSeedIndex);
        host.clear();
        this->click(kSeedTrigger);
        const auto automated = requestsFor(hostAutomate, kSeedIndex);
        ASSERT_EQ(automated.size(), 1u) << "click " << click;
        EXPECT_NE(parameter(kSeedIndex), before) << "click " << click;
        EXPECT_GE(parameter(kSeedIndex), 0.0f);
        EXPECT_LE(parameter(kSeedIndex), 1.0f);
        EXPECT_TRUE(showsButtonState(kSeedTrigger, kButtonBitmap, 23, false)) << "click " << click;
    }
}

TEST_F(SonavillaEditor, SendModeSwitchTakesTheDrySignalAway)
{
    openEditor();
    // The dry path is the only one without delay: an impulse's own frame shows it.
    auto impulseResponseAtOnset = [&] {
        const std::vector<float> silence(kBlockFrames, 0.0f);
        for (int block = 0; block < 20; ++block)
            process(silence, silence); // let gains settle
        std::vector<float> impulse(kBlockFrames, 0.0f);
        impulse[100] = 1.0f;
        std::vector<float> out;
        process(impulse, impulse, nullptr, nullptr, &out);
        return out[100];
    };
    EXPECT_GT(std::fabs(impulseResponseAtOnset()), 0.5f) << "Mix 0.4 keeps most of the dry signal";
    EXPECT_TRUE(showsButtonState(kSendMode, kButton2Bitmap, 21, false));

    host.clear();
    click(kSendMode);
    EXPECT_EQ(requestsFor(hostAutomate, 0).size(), 1u) << "Mix is sent again under the new mode";
    EXPECT_NEAR(parameter(0), 0.4f, 1e-6f) << "the stored Mix stays";
    EXPECT_LT(std::fabs(impulseResponseAtOnset()), 0.01f) << "only the earlier impulses' tails are left";
    EXPECT_TRUE(showsButtonState(kSendMode, kButton2Bitmap, 21, true));

    // A Mix change from the host leaves the switch showing the effect's flag.
    record->setValueFn(record, 0, 0.7f);
    idleFor(60);
    EXPECT_TRUE(showsButtonState(kSendMode, kButton2Bitmap, 21, true));

    click(kSendMode);
    EXPECT_GT(std::fabs(impulseResponseAtOnset()), 0.5f);
    EXPECT_TRUE(showsButtonState(kSendMode, kButton2Bitmap, 21, false));
}

TEST_F(SonavillaEditor, MetersFollowTheOutputPeaks)
{
    openEditor();
    const std::vector<float> silence(kBlockFrames, 0.0f);
    // Silence: the meters show nothing.
    for (int pass = 0; pass < 30; ++pass) {
        process(silence, silence);
        idleFor(20);
    }
    EXPECT_EQ(litLeds(kMeterLeft), 0);
    EXPECT_EQ(litLeds(kMeterRight), 0);

    std::vector<float> left(kBlockFrames);
    std::vector<float> right(kBlockFrames);
    for (int i = 0; i < kBlockFrames; ++i) {
        left[i] = 0.9f * std::sin(float(i) * 0.05f);
        right[i] = 0.3f * std::sin(float(i) * 0.05f);
    }
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    for (int block = 0; block < 8; ++block)
        process(left, right, &peakLeft, &peakRight);
    // Past the meters' interval: one idle call reads the peaks, the next one draws them.
    Sleep(90);
    idle();
    idle();
    EXPECT_GT(ledsFor(peakLeft), ledsFor(peakRight)) << "the test signal tells the two meters apart";
    EXPECT_NEAR(litLeds(kMeterLeft), ledsFor(peakLeft), 1) << "peak " << peakLeft;
    EXPECT_NEAR(litLeds(kMeterRight), ledsFor(peakRight), 1) << "peak " << peakRight;

    // Silence again: the level sinks by a tenth per refresh pass down to nothing, while the
    // held LED stays at the peak for a while.
    const int risen = litLeds(kMeterLeft);
    Sleep(90);
    process(silence, silence);
    idle();
    idle();
    const int sinking = litLeds(kMeterLeft);
    EXPECT_LT(sinking, risen);
    EXPECT_GE(sinking, risen - 3);
    EXPECT_EQ(ledPattern(kMeterLeft)[size_t(risen - 1)], '#') << ledPattern(kMeterLeft);
    // Past the hold, nothing stays lit.
    idleFor(1700);
    EXPECT_EQ(litLeds(kMeterLeft), 0);
    EXPECT_EQ(ledPattern(kMeterLeft), std::string(size_t(kMeterLeds), '.'));
}

struct MeterCase {
    float dbfs;
    int leds;
    int clips; // 1 lit, 0 dark, -1 either: the dry path's gain leaves 0 dBFS a hair below full scale
};

TEST_F(SonavillaEditor, MetersReadDecibelsAndMarkAClipUntilClicked)
{
    openEditor();
    record->setValueFn(record, 0, 0.0f); // Mix: the output is the input
    const std::vector<float> silence(kBlockFrames, 0.0f);
    for (int pass = 0; pass < 10; ++pass) {
        process(silence, silence);
        idleFor(10);
    }
    // Rising levels, so no held LED stands above the level.
    const MeterCase cases[] = {{-40.0f, 7, 0}, {-20.0f, 13, 0}, {-0.5f, 20, 0}, {0.0f, 20, -1}, {6.0f, 20, 1}};
    for (const MeterCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.dbfs) + " dBFS");
        const float level = std::pow(10.0f, c.dbfs / 20.0f);
        std::vector<float> block(kBlockFrames);
        for (int i = 0; i < kBlockFrames; ++i)
            block[i] = i % 2 == 0 ? level : -level;
        float peak = 0.0f;
        for (int pass = 0; pass < 4; ++pass) {
            process(block, silence, &peak);
            idleFor(40);
        }
        EXPECT_NEAR(peak, level, level * 1e-4f) << "the dry signal comes out as it went in";
        EXPECT_EQ(litLeds(kMeterLeft), c.leds);
        EXPECT_EQ(litLeds(kMeterRight), 0);
        if (c.clips >= 0) {
            EXPECT_EQ(clipMarkLit(kClipLeft), c.clips == 1);
        }
        EXPECT_FALSE(clipMarkLit(kClipRight));
        if (c.clips == 1) {
            // The mark stays lit through silence until it is clicked.
            process(silence, silence);
            idleFor(200);
            EXPECT_TRUE(clipMarkLit(kClipLeft));
            drive([&] { clickAt(onScreen(centreOf(kClipLeft))); });
            idleFor(40);
            EXPECT_FALSE(clipMarkLit(kClipLeft));
        }
    }
}

TEST_F(SonavillaEditor, OpeningAndClosingAgainAndAgainLeaksNoGraphicsObjects)
{
    ModuleGdiLedger ledger(module);
    ASSERT_GT(ledger.redirectedImports(), 8u);
    const DWORD systemCount = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);

    openEditor();
    const size_t open = ledger.liveObjects();
    EXPECT_GT(open, 11u) << "the ledger sees the editor's bitmaps and surfaces";
    EXPECT_EQ(ledger.liveResourceBitmaps(), 11u);
    closeEditor();
    const size_t closed = ledger.liveObjects();
    EXPECT_EQ(ledger.liveResourceBitmaps(), 0u) << "the last editor to close frees the skin";

    for (int round = 0; round < 8; ++round) {
        openEditor();
        click(kSeedTrigger); // some drawing and a report while open
        EXPECT_EQ(ledger.liveObjects(), open) << "round " << round;
        closeEditor();
        EXPECT_EQ(ledger.liveObjects(), closed) << "round " << round;
    }
    EXPECT_EQ(ledger.heldWindowContexts(), 0u);
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), systemCount);
}

TEST_F(SonavillaEditor, EditorsOfOneModuleShareTheSkinUntilTheLastCloses)
{
    ModuleGdiLedger ledger(module);
    EffectRecord* second = library.create(RecordingHost::callback());
    ASSERT_NE(second, nullptr);
    TestHostWindow secondParent(880, 260, 0, 270);

    openEditor();
    EXPECT_EQ(ledger.liveResourceBitmaps(), 11u);
    ASSERT_EQ(dispatchTo(second, opEditorOpen, 0, 0, secondParent.handle()), 1);
    pumpPendingMessages();
    dispatchTo(second, opEditorIdle);
    EXPECT_EQ(ledger.liveResourceBitmaps(), 11u) << "the second editor loads no bitmap of its own";

    closeEditor();
    EXPECT_EQ(ledger.liveResourceBitmaps(), 11u) << "the other editor still holds the skin";
    dispatchTo(second, opEditorIdle);
    pumpPendingMessages();

    dispatchTo(second, opEditorClose);
    pumpPendingMessages();
    EXPECT_EQ(ledger.liveResourceBitmaps(), 0u);

    openEditor();
    EXPECT_EQ(ledger.liveResourceBitmaps(), 11u) << "the next opening loads the skin again";
    closeEditor();
    dispatchTo(second, opClose);
}

TEST_F(SonavillaEditor, ClosingTheEffectWithTheEditorOpenTakesTheWindowAlong)
{
    ModuleGdiLedger ledger(module);
    openEditor();
    ASSERT_TRUE(IsWindow(frameWindow));
    const HWND window = frameWindow;
    dispatch(opClose);
    record = nullptr;
    frameWindow = nullptr;
    pumpPendingMessages();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(ledger.liveResourceBitmaps(), 0u);
}

TEST_F(SonavillaEditor, ArrowKeysWithNothingFocusedStayTheHostsAndMoveNoControl)
{
    // In stereo the last knob of the skin is the unbound Surround Balance; with four outputs
    // it is the parameter itself. Neither may move, nor may the host hear of an edit.
    for (const bool surround : {false, true}) {
        if (surround)
            useFourOutputs();
        openEditor();
        const float balance = parameter(kBalanceIndex);
        host.clear();
        EXPECT_EQ(arrowKey(), -1) << "surround " << surround;
        idleFor(30);
        EXPECT_EQ(parameter(kBalanceIndex), balance);
        EXPECT_EQ(editRequests(), 0u) << "surround " << surround;

        // The same once a typed value has been taken with Return.
        typeIntoField(kTimeField, "2.5");
        const float time = parameter(kTimeIndex);
        host.clear();
        EXPECT_EQ(arrowKey(), -1) << "surround " << surround;
        idleFor(30);
        EXPECT_EQ(parameter(kTimeIndex), time);
        EXPECT_EQ(parameter(kBalanceIndex), balance);
        EXPECT_EQ(editRequests(), 0u) << "surround " << surround;
        closeEditor();
    }
}

TEST_F(SonavillaEditor, TapsAndClicksDuringABusyHostSwitchHold)
{
    openEditor();
    ASSERT_EQ(parameter(kHoldIndex), 0.0f);
    host.clear();
    tap(kHoldSwitch);
    EXPECT_EQ(parameter(kHoldIndex), 1.0f) << "a tap switches Hold on";
    EXPECT_EQ(requestsFor(hostAutomate, kHoldIndex).size(), 1u);
    EXPECT_EQ(requestsFor(hostBeginEdit, kHoldIndex).size(), 1u);
    EXPECT_EQ(requestsFor(hostEndEdit, kHoldIndex).size(), 1u);
    EXPECT_TRUE(showsButtonState(kHoldSwitch, kButtonHoldBitmap, 23, true));

    // A 100 ms click while the host's thread is busy for 250 ms.
    host.clear();
    const POINT at = onScreen(centreOf(kHoldSwitch));
    clickWhileBusy(at.x, at.y);
    idleFor(150);
    EXPECT_EQ(parameter(kHoldIndex), 0.0f) << "the late click switches Hold off again";
    EXPECT_EQ(requestsFor(hostAutomate, kHoldIndex).size(), 1u);
    EXPECT_TRUE(showsButtonState(kHoldSwitch, kButtonHoldBitmap, 23, false));
}

TEST_F(SonavillaEditor, SwitchesShowWhatTheEffectMakesOfTheHostsValue)
{
    openEditor();
    // The effect holds from 0.5 on: below that the switch is off, whatever the exact value.
    const struct {
        float value;
        bool on;
    } cases[] = {{0.3f, false}, {0.49f, false}, {0.5f, true}, {0.7f, true}, {0.0f, false}};
    for (const auto& row : cases) {
        record->setValueFn(record, kHoldIndex, row.value);
        idleFor(40);
        EXPECT_TRUE(showsButtonState(kHoldSwitch, kButtonHoldBitmap, 23, row.on)) << row.value;
    }
    // And a click toggles what is shown.
    record->setValueFn(record, kHoldIndex, 0.3f);
    idleFor(40);
    click(kHoldSwitch);
    EXPECT_EQ(parameter(kHoldIndex), 1.0f);
}

TEST_F(SonavillaEditor, AWheelTurnOverAKnobTurnsItAndStaysAwayFromTheHostsWindow)
{
    openEditor();
    const float before = parameter(kTimeIndex);
    const POINT at = onScreen(centreOf(kTimeKnob));
    moveCursorToScreen(at.x, at.y);
    WheelCounter counter(parent.handle());
    // The wheel goes to the window with the keyboard focus.
    SetFocus(frameWindow);
    host.clear();
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_WHEEL;
    input.mi.mouseData = DWORD(WHEEL_DELTA);
    SendInput(1, &input, sizeof input);
    idleFor(100);
    EXPECT_NEAR(parameter(kTimeIndex), before + 0.02f, 1e-5f) << "one notch, Time's fine step";
    EXPECT_EQ(requestsFor(hostAutomate, kTimeIndex).size(), 1u);
    EXPECT_EQ(WheelCounter::count, 0) << "the editor took the turn; the host's window must not scroll too";
}

TEST_F(SonavillaEditor, EscapeInAFieldRestoresTheValueAndReportsNothing)
{
    openEditor();
    const float before = parameter(kTimeIndex);
    const std::string shown = effectText(kTimeIndex);
    host.clear();
    bool opened = false;
    drive([&] {
        if (openField(kTimeField) != nullptr) {
            opened = true;
            typeCharacters("9");
            tapKey(VK_ESCAPE);
            waitForFieldClosed();
        }
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(FindWindowExA(frameWindow, nullptr, "EDIT", nullptr), nullptr) << "Escape closes the field";
    // A click elsewhere afterwards commits nothing either.
    click(kEmptyBackground);
    EXPECT_EQ(parameter(kTimeIndex), before);
    EXPECT_EQ(editRequests(), 0u);
    EXPECT_EQ(fieldText(kTimeField), shown);
}

TEST_F(SonavillaEditor, AnOpenFieldStaysLegibleWhileTheHostAutomatesItsParameter)
{
    openEditor();
    HWND edit = nullptr;
    drive([&] {
        edit = openField(kTimeField);
        if (edit != nullptr)
            typeCharacters("25");
    });
    ASSERT_NE(edit, nullptr);
    // The host automates Time meanwhile; the refresh passes redraw the value field's place.
    for (int step = 0; step < 5; ++step) {
        record->setValueFn(record, kTimeIndex, 0.2f + 0.1f * float(step));
        idleFor(40);
    }
    char typed[64] = {};
    GetWindowTextA(edit, typed, sizeof typed);
    EXPECT_STREQ(typed, "25");
    RECT client{};
    GetClientRect(edit, &client);
    const std::vector<COLORREF> shown = readWindowPixels(edit, CRectangle(0, 0, client.right, client.bottom));
    const size_t background = size_t(std::count(shown.begin(), shown.end(), kFieldBackground));
    // Dark text on the light field, as legible as the field's colours allow.
    const size_t dark = size_t(std::count_if(shown.begin(), shown.end(), [](COLORREF colour) {
        return GetRValue(colour) < 60 && GetGValue(colour) < 60 && GetBValue(colour) < 60;
    }));
    EXPECT_GT(background, shown.size() / 2) << "the field is not painted over";
    EXPECT_GT(dark, 3u) << "the typed text shows, dark on the light field";
    drive([&] {
        tapKey(VK_RETURN);
        waitForFieldClosed();
    });
}

TEST_F(SonavillaEditor, TheTipLineOnlyShows)
{
    openEditor();
    click(kTipLine);
    Sleep(100);
    pumpPendingMessages();
    EXPECT_EQ(FindWindowExA(frameWindow, nullptr, "EDIT", nullptr), nullptr) << "a click opens no field";
}

TEST_F(SonavillaEditor, MetersStartAtTheLevelTheyAreGiven)
{
    ASSERT_EQ(dispatch(opEditorOpen, 0, 0, parent.handle()), 1);
    frameWindow = GetWindow(parent.handle(), GW_CHILD);
    ASSERT_NE(frameWindow, nullptr);
    UpdateWindow(frameWindow);
    pumpPendingMessages();
    // Silence: the first painting shows nothing lit, not a full meter that sinks.
    EXPECT_EQ(litLeds(kMeterLeft), 0);
    EXPECT_EQ(litLeds(kMeterRight), 0);
}

TEST_F(SonavillaEditor, ASecondOpenWithoutACloseLeavesNoOrphanedWindow)
{
    openEditor();
    EXPECT_EQ(dispatch(opEditorOpen, 0, 0, parent.handle()), 1) << "answers as the first";
    pumpPendingMessages();
    EXPECT_EQ(childWindowCount(parent.handle()), 1);
    EXPECT_EQ(GetWindow(parent.handle(), GW_CHILD), frameWindow) << "the same window goes on";

    // Opened into another window, the editor moves there.
    TestHostWindow other(880, 260, 0, 270);
    EXPECT_EQ(dispatch(opEditorOpen, 0, 0, other.handle()), 1);
    pumpPendingMessages();
    EXPECT_EQ(childWindowCount(parent.handle()), 0);
    ASSERT_EQ(childWindowCount(other.handle()), 1);
    frameWindow = GetWindow(other.handle(), GW_CHILD);

    // Once the effect is closed nothing of the editor is left to be clicked.
    dispatch(opClose);
    record = nullptr;
    pumpPendingMessages();
    EXPECT_FALSE(IsWindow(frameWindow));
    frameWindow = nullptr;
    EXPECT_EQ(childWindowCount(other.handle()), 0);
}

TEST_F(SonavillaEditor, TheHostClosingTheEditorDuringADragEndsTheEditFirst)
{
    dispatch(opEditorKnobMode, 0, 2); // linear
    openEditor();
    std::atomic<bool> closeAtIdle{false};
    bool closed = false;
    host.answerWith(hostIdle, [&](const HostRequestLog& request) -> OrvWord {
        if (closeAtIdle && !closed) {
            closed = true;
            dispatchTo(request.record, opEditorClose);
        } else {
            dispatchTo(request.record, opEditorIdle);
        }
        return 1;
    });
    host.clear();
    const POINT grip = onScreen(centreOf(kTimeKnob));
    drive([&] {
        pressAt(grip);
        for (int step = 1; step <= 3; ++step) {
            moveCursorToScreen(grip.x, grip.y - 5 * step);
            Sleep(50);
        }
        closeAtIdle = true;
        for (int step = 4; step <= 8; ++step) {
            moveCursorToScreen(grip.x, grip.y - 5 * step);
            Sleep(50);
        }
        releaseButton();
    });
    ASSERT_TRUE(closed);
    frameWindow = nullptr;
    EXPECT_EQ(childWindowCount(parent.handle()), 0);
    const auto begins = requestsFor(hostBeginEdit, kTimeIndex);
    const auto ends = requestsFor(hostEndEdit, kTimeIndex);
    ASSERT_EQ(begins.size(), 1u);
    ASSERT_EQ(ends.size(), 1u) << "the gesture ends with the close";
    EXPECT_LT(begins.front(), ends.front());

    // The editor opens again as new.
    openEditor();
    EXPECT_EQ(fieldText(kTimeField), fieldShows(kTimeIndex));
}

TEST_F(SonavillaEditor, AutomationFromAnotherThreadWhileTheEditorOpensAndClosesIsSafe)
{
    // A second thread sets every parameter as fast as it can, as a host's audio thread
    // automating, while this thread opens and closes the editor a few hundred times.
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread automation([&] {
        for (int n = 0; !stop; ++n) {
            for (int index = 0; index < kParameterCount; ++index)
                record->setValueFn(record, index, float((n + index) % 11) / 10.0f);
            ++rounds;
        }
    });
    constexpr int kCycles = 300;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        ASSERT_EQ(dispatch(opEditorOpen, 0, 0, parent.handle()), 1);
        pumpPendingMessages();
        if (cycle % 3 == 0)
            dispatch(opEditorIdle);
        dispatch(opEditorClose);
        if (cycle % 2 == 0)
            pumpPendingMessages();
    }
    stop = true;
    automation.join();
    EXPECT_GT(rounds.load(), kCycles) << "the automation ran all along";

    // What the other thread set last is what an open editor shows after its idle pass.
    record->setValueFn(record, kTimeIndex, 0.6075f);
    openEditor();
    EXPECT_EQ(fieldText(kTimeField), "2.50 s");
    std::thread late([&] { record->setValueFn(record, kTimeIndex, 0.5f); });
    late.join();
    idleFor(40);
    EXPECT_EQ(fieldText(kTimeField), fieldShows(kTimeIndex));
    EXPECT_NE(effectText(kTimeIndex), "2.50 s");
}

namespace {

constexpr RECT kHighShelfFreqField{10, 98, 10 + 45, 98 + 12};
constexpr RECT kHighShelfGainField{60, 98, 60 + 45, 98 + 12};
constexpr RECT kPredelayField{123, 148, 123 + 45, 148 + 12};
constexpr RECT kSizeField{249, 148, 249 + 45, 148 + 12};
constexpr RECT kMixField{719, 197, 719 + 32, 197 + 12};
constexpr RECT kEnvAttackField{589, 127, 589 + 45, 127 + 12};
constexpr int kPredelayIndex = 9;

struct FieldCase {
    RECT field;
    const char* shows;
};

void sendKey(WORD virtualKey, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
    Sleep(30);
}

// The open edit field's top-left corner in the frame, or (-1, -1) when none opens in time.
POINT openFieldCorner(HWND frameWindow)
{
    for (int wait = 0; wait < 200; ++wait) {
        if (HWND edit = FindWindowExA(frameWindow, nullptr, "EDIT", nullptr)) {
            RECT place{};
            GetWindowRect(edit, &place);
            POINT corner{place.left, place.top};
            ScreenToClient(frameWindow, &corner);
            return corner;
        }
        Sleep(10);
    }
    return POINT{-1, -1};
}

} // namespace

TEST_F(SonavillaEditor, ValueFieldsPutOneSpaceBetweenNumberAndUnit)
{
    openEditor();
    const FieldCase cases[] = {
        {kHighShelfFreqField, "10000 Hz"},
        {kHighShelfGainField, "-10.0 dB"},
        {kPredelayField, "50 ms"},
        {kTimeField, "2.00 s"},
        {kSizeField, "20 m3"},
        {kMixField, "40 %"},
        {kEnvAttackField, "10 ms"},
    };
    for (const FieldCase& c : cases)
        EXPECT_EQ(fieldText(c.field), c.shows);
}

TEST_F(SonavillaEditor, TabCommitsTheFieldAndOpensTheNextShiftTabThePrevious)
{
    openEditor();
    const float predelay = parameter(kPredelayIndex);
    host.clear();
    POINT afterTab{-1, -1};
    POINT afterShiftTab{-1, -1};
    drive([&] {
        if (openField(kPredelayField) == nullptr)
            return;
        typeCharacters("80");
        tapKey(VK_TAB);
        afterTab = openFieldCorner(frameWindow);
        sendKey(VK_SHIFT, false);
        tapKey(VK_TAB);
        sendKey(VK_SHIFT, true);
        afterShiftTab = openFieldCorner(frameWindow);
        tapKey(VK_ESCAPE);
        waitForFieldClosed();
    });
    EXPECT_NE(parameter(kPredelayIndex), predelay) << "Tab committed the typed text";
    EXPECT_EQ(requestsFor(hostAutomate, kPredelayIndex).size(), 1u);
    // Fields follow each other column by column: Pre-delay's neighbour is Time's.
    EXPECT_EQ(afterTab.x, kTimeField.left);
    EXPECT_EQ(afterTab.y, kTimeField.top);
    EXPECT_EQ(afterShiftTab.x, kPredelayField.left);
    EXPECT_EQ(afterShiftTab.y, kPredelayField.top);

    // The program's name shows only: Tab passes it by, from the damping column to the envelope's.
    constexpr RECT kLowAmountField{461, 197, 461 + 45, 197 + 12};
    POINT next{-1, -1};
    drive([&] {
        if (openField(kLowAmountField) == nullptr)
            return;
        tapKey(VK_TAB);
        next = openFieldCorner(frameWindow);
        tapKey(VK_ESCAPE);
        waitForFieldClosed();
    });
    EXPECT_EQ(next.x, 538);
    EXPECT_EQ(next.y, 127);
}

TEST_F(SonavillaEditor, AWheelTurnOverAValueFieldStepsItsParameter)
{
    openEditor();
    const float before = parameter(kTimeIndex);
    const POINT at = onScreen(centreOf(kTimeField));
    moveCursorToScreen(at.x, at.y);
    SetFocus(frameWindow);
    host.clear();
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_WHEEL;
    input.mi.mouseData = DWORD(WHEEL_DELTA);
    SendInput(1, &input, sizeof input);
    idleFor(100);
    EXPECT_NEAR(parameter(kTimeIndex), before + 0.02f, 1e-5f) << "one notch, as over the knob";
    EXPECT_EQ(requestsFor(hostAutomate, kTimeIndex).size(), 1u);
}

TEST_F(SonavillaEditor, VariationLeavesTheHostsRandomNumbersAlone)
{
    openEditor();
    // The C library's generator belongs to the host: a click must not draw from it.
    std::srand(42);
    const float before = parameter(kSeedIndex);
    click(kSeedTrigger);
    const int drawn = std::rand();
    std::srand(42);
    EXPECT_EQ(drawn, std::rand());
    EXPECT_NE(parameter(kSeedIndex), before);
}

namespace {

constexpr RECT kCategoryLine{523, 171, 523 + 166, 171 + 10};
constexpr RECT kProgramName{523, 159, 523 + 166, 159 + 12};

std::string menuItemText(HMENU menu, int index)
{
    char text[256] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_FTYPE;
    info.dwTypeData = text;
    info.cch = sizeof text;
    GetMenuItemInfoA(menu, UINT(index), TRUE, &info);
    return (info.fType & MFT_SEPARATOR) ? "-" : text;
}

} // namespace

TEST_F(SonavillaEditor, TheCategoryLineOpensTheProgramsBySlotAndGroupAndChoosesOne)
{
    ASSERT_EQ(dispatch(opCurrentProgram), 0);
    openEditor();
    const std::vector<COLORREF> nameBefore = windowArea(kProgramName);
    const auto slotName = [&](int slot) {
        char name[64] = {};
        dispatch(opProgramNameAt, slot, 0, name);
        return std::string(name);
    };
    host.clear();
    std::vector<std::string> items;
    HWND popup = nullptr;
    drive([&] {
        const POINT at = onScreen(centreOf(kCategoryLine));
        popup = pressForPopupMenu(at.x, at.y);
        if (popup == nullptr)
            return;
        Sleep(50);
        HMENU shown = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
        for (int i = 0; i < GetMenuItemCount(shown); ++i)
            items.push_back(menuItemText(shown, i));
        // The first hall: after the four ungrouped slots, Drums' 7 and Rooms' 13 with their
        // separators and titles, and Halls' own separator and title.
        RECT rect{};
        GetMenuItemRect(nullptr, shown, 30, &rect);
        clickAtScreen((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        if (!waitForPopupMenuGone(2000))
            closeModalWindows();
    });
    ASSERT_NE(popup, nullptr) << "a click on the category line opens a menu";
    std::vector<std::string> expected;
    for (int slot : {0, 61, 62, 63})
        expected.push_back(slotName(slot));
    const struct {
        const char* title;
        int first;
        int last;
    } groups[] = {{"Drums", 1, 7},    {"Rooms", 8, 20}, {"Halls", 21, 31},
                  {"Plates", 32, 35}, {"FX", 36, 49},   {"Surround (four outputs)", 50, 60}};
    for (const auto& group : groups) {
        expected.push_back("-");
        expected.push_back(group.title);
        for (int slot = group.first; slot <= group.last; ++slot)
            expected.push_back(slotName(slot));
    }
    EXPECT_EQ(items, expected);
    EXPECT_EQ(dispatch(opCurrentProgram), 21) << "the host learns the program when it asks";
    EXPECT_TRUE(requestsFor(hostAutomate, kTimeIndex).empty()) << "a program change is no automation";
    idleFor(60);
    EXPECT_TRUE(windowArea(kProgramName) != nameBefore) << "the name shown follows";

    // The wheel over the name: down is the next program, up the previous.
    const POINT name = onScreen(centreOf(kProgramName));
    moveCursorToScreen(name.x, name.y);
    SetFocus(frameWindow);
    for (const auto& [notch, program] : {std::pair{-1, 22}, std::pair{1, 21}, std::pair{1, 20}}) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = MOUSEEVENTF_WHEEL;
        input.mi.mouseData = DWORD(notch * WHEEL_DELTA);
        SendInput(1, &input, sizeof input);
        idleFor(100);
        EXPECT_EQ(dispatch(opCurrentProgram), program) << "notch " << notch;
    }
    EXPECT_TRUE(requestsFor(hostAutomate, kTimeIndex).empty());
}

namespace {

constexpr RECT kEnvelope{541, 30, 541 + 138, 30 + 40};
constexpr int kLowXOverIndex = 2;
constexpr int kLowMultIndex = 3;
constexpr int kHighXOverIndex = 4;
constexpr int kHighMultIndex = 5;
constexpr int kGateAmountIndex = 16;
constexpr int kGateAttackIndex = 17;
constexpr int kGateReleaseIndex = 18;

} // namespace

TEST_F(SonavillaEditor, TheEnvelopePictureFollowsItsParametersLive)
{
    openEditor();
    record->setValueFn(record, kGateAttackIndex, 0.3f);
    record->setValueFn(record, kGateReleaseIndex, 0.1f);
    idleFor(60);
    const struct {
        const char* what;
        int index;
        float from;
        float to;
    } cases[] = {{"gating 0 to 100 %", kGateAmountIndex, 0.0f, 1.0f}, {"Time", kTimeIndex, 0.3f, 0.7f},
                 {"low multiplier", kLowMultIndex, 0.2f, 0.9f},       {"high multiplier", kHighMultIndex, 0.2f, 0.9f},
                 {"low crossover", kLowXOverIndex, 0.0f, 1.0f},       {"high crossover", kHighXOverIndex, 0.0f, 1.0f},
                 {"pre-delay", kPredelayIndex, 0.0f, 0.8f},           {"gate release", kGateReleaseIndex, 0.1f, 0.6f}};
    record->setValueFn(record, kGateAmountIndex, 0.0f);
    for (const auto& c : cases) {
        const float kept = parameter(c.index);
        record->setValueFn(record, c.index, c.from);
        idleFor(60);
        const std::vector<COLORREF> before = windowArea(kEnvelope);
        record->setValueFn(record, c.index, c.to);
        idleFor(60);
        EXPECT_TRUE(windowArea(kEnvelope) != before) << c.what;
        if (c.index != kGateAmountIndex)
            record->setValueFn(record, c.index, kept);
        else
            record->setValueFn(record, c.index, 0.6f); // a gate for the gate's own times
    }
}
