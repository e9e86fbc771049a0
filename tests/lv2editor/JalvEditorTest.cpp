// The LV2 editor in a real host: Debian's jalv.gtk3 on JACK's dummy backend, on the virtual
// display the test runs on. It opens the plug-in's own window (the skin, not the host's generic
// panel), follows a port the host sets, and takes real pointer and key input through XTEST
// (xdotool); what reaches the plug-in is read back from the output ports jalv prints and from
// the state jalv saves through its own menu.

#include "editor/ProgramSelector.h"
#include "editor/ReverbEditor.h"
#include "effect/ParameterTable.h"
#include "effect/ParameterText.h"
#include "gui/x11/X11Platform.h"
#include "host/PluginEntry.h"
#include "lv2/HostedEffect.h"
#include "lv2/Lv2Ui.h"
#include "tests/support/BackgroundBitmap.h"

#include <gtest/gtest.h>

// After the test library: Xlib defines None, a name the test library uses.
#include "tools/x11shot/NamedWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A process of the shell command; killed with its group at the end.
class Process {
public:
    explicit Process(const std::string& command)
    {
        pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Process()
    {
        if (pid <= 0)
            return;
        ::kill(-pid, SIGTERM);
        for (int i = 0; i < 50 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(100ms);
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

private:
    pid_t pid = -1;
};

int run(const std::string& command)
{
    return std::system(command.c_str());
}

EffectRecord* createEffectRecord(HostCallback host)
{
    EffectBase* effect = createPluginEffect(host);
    return effect != nullptr ? effect->effectRecord() : nullptr;
}

// The value a saved state gives a port (lilv writes each as its symbol, then its value); not a
// number where the state names no such port.
float savedPortValue(const std::string& state, const std::string& symbol)
{
    const size_t named = state.find("lv2:symbol \"" + symbol + "\"");
    if (named == std::string::npos)
        return std::nanf("");
    const size_t value = state.find("pset:value ", named);
    if (value == std::string::npos)
        return std::nanf("");
    return std::strtof(state.c_str() + value + 11, nullptr);
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y * width + x)]; }
};

// How many pixels of the area differ between two pictures of one window.
int differing(const Picture& a, const Picture& b, int left, int top, int right, int bottom)
{
    // A picture not taken (the window was going) differs from everything.
    const size_t size = size_t(a.width) * size_t(a.height);
    if (a.pixels.size() != size || b.pixels.size() != size || a.width != b.width || size == 0)
        return a.width * a.height + 1;
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += a.at(x, y) != b.at(x, y) ? 1 : 0;
    return count;
}

class JalvEditorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The server may refuse a connection for a moment while the previous test's clients
        // leave it: asked again for up to five seconds.
        display = XOpenDisplay(nullptr);
        for (int i = 0; i < 50 && display == nullptr; ++i) {
            std::this_thread::sleep_for(100ms);
            display = XOpenDisplay(nullptr);
        }
        ASSERT_NE(display, nullptr) << "no display: the test runs under xvfb-run";
        // A window the host is taking down answers with an error, not a picture: the picture is
        // then empty and taken again.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // A name of each test's own: the previous test's server may still be leaving its name.
        static int serial = 0;
        server = "sonavilla-ui-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        // A home of the test's own: what jalv and its toolkit save stays out of the user's.
        home = "/tmp/" + server + "-home";
        std::filesystem::create_directories(home);
        env = "JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=" + server + " LV2_PATH=" + SONAVILLA_LV2_DIR +
              " HOME=" + home + " ";
        // Bounded, so that a test killed on its timeout leaves no server behind: the dummy
        // backend allows few servers at once, and a stray one would block every later run.
        // A server starting while another (another test run's) registers can fail at once: tried
        // again, a few times.
        bool ready = false;
        for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
            jackd = std::make_unique<Process>("exec env " + env + "timeout 600 jackd --no-realtime -n " + server +
                                              " -d dummy -r 48000 -p 256 >/dev/null 2>&1");
            ready = run("env " + env + "jack_wait -s " + server + " -w -t 10 >/dev/null") == 0;
            if (!ready) {
                jackd.reset();
                std::this_thread::sleep_for(500ms);
            }
        }
        ASSERT_TRUE(ready) << "the JACK server " << server << " did not start";
    }
    void TearDown() override
    {
        jalv.reset();
        if (!jalvOutput.empty())
            std::remove(jalvOutput.c_str());
        jackd.reset();
        std::filesystem::remove_all(home);
        if (display)
            XCloseDisplay(display);
    }

    // Starts jalv.gtk3 with the stereo plug-in and waits for the editor's window.
    void openInJalv(const std::string& options = "")
    {
        // The pointer away from the editor, so that no tip shows up in the tip line meanwhile.
        run("xdotool mousemove 1200 1000");
        // A host closed before keeps its window a moment: the new one is not mistaken for it.
        for (int i = 0; i < 100 && findNamedWindow(display, DefaultRootWindow(display), lv2ui::kWindowName) != 0; ++i)
            std::this_thread::sleep_for(100ms);
        jalvOutput = "/tmp/" + server + "-jalv.out";
        jalv = std::make_unique<Process>("exec env " + env + "jalv.gtk3 --jack-name " + server + "-jalv " + options +
                                         " urn:sonavilla:lv2:stereo >" + jalvOutput + " 2>&1");
        for (int i = 0; i < 100 && editor == 0; ++i) {
            std::this_thread::sleep_for(100ms);
            editor = findNamedWindow(display, DefaultRootWindow(display), lv2ui::kWindowName);
        }
        ASSERT_NE(editor, 0u) << "jalv.gtk3 showed no window of the plug-in's own";
        // Drawn once the host's idle calls have handled the window's first exposure: until
        // then the window is its black background alone.
        const auto drawn = [](const Picture& p) {
            return !p.pixels.empty() &&
                   std::any_of(p.pixels.begin(), p.pixels.end(), [](uint32_t v) { return v != 0; });
        };
        shown = picture();
        for (int i = 0; i < 100 && !drawn(shown); ++i) {
            std::this_thread::sleep_for(100ms);
            shown = picture();
        }
        // One more idle pass, so that a drawing in progress is complete.
        std::this_thread::sleep_for(200ms);
        shown = picture();
    }

    // The editor's picture once the area differs from the one given (the host's idle calls
    // handle input and draw at their own pace), or as it is after ten seconds.
    Picture waitForChange(const Picture& from, int left, int top, int right, int bottom)
    {
        Picture now = picture();
        for (int i = 0; i < 100 && differing(from, now, left, top, right, bottom) == 0; ++i) {
            std::this_thread::sleep_for(100ms);
            now = picture();
        }
        // One more idle pass, so that a drawing in progress is complete.
        std::this_thread::sleep_for(200ms);
        return picture();
    }

    Picture picture()
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, editor, &attributes);
        Picture shot;
        shot.width = attributes.width;
        shot.height = attributes.height;
        XImage* image =
            XGetImage(display, editor, 0, 0, unsigned(shot.width), unsigned(shot.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return Picture{};
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                shot.pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu);
        XDestroyImage(image);
        return shot;
    }

    // The editor's point on the screen.
    std::pair<int, int> onScreen(int x, int y)
    {
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display, editor, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        return {rootX, rootY};
    }

    // The value jalv printed last for an output port (--print-controls), once it is the one
    // expected or as it is after ten seconds; -1 where it printed none.
    float printedOutput(const std::string& symbol, float expected)
    {
        return printedOutputWhen(symbol, [expected](float value) { return value == expected; });
    }

    // The value jalv printed last for an output port, once it passes the check or as it is after
    // ten seconds; -1 where it printed none.
    template <typename Check>
    float printedOutputWhen(const std::string& symbol, Check check)
    {
        float last = -1.0f;
        for (int i = 0; i < 100; ++i) {
            std::ifstream in(jalvOutput);
            for (std::string line; std::getline(in, line);)
                if (line.rfind(symbol + " = ", 0) == 0)
                    last = std::strtof(line.c_str() + symbol.size() + 3, nullptr);
            if (check(last))
                break;
            std::this_thread::sleep_for(100ms);
        }
        return last;
    }

    // Saves the plug-in's state as a user does, through jalv's File menu (Alt+F, Save) and its
    // file dialog, and gives the saved state's text; empty when nothing was saved.
    std::string saveStateThroughTheMenu()
    {
        const Window host = findNamedWindow(display, DefaultRootWindow(display), "Sonavilla");
        if (host == 0)
            return {};
        const std::string folder = home + "/saved";
        run("xdotool mousemove 1200 1000 windowfocus --sync " + std::to_string(host) + " key alt+f sleep 0.5 key s");
        Window dialog = 0;
        for (int i = 0; i < 100 && dialog == 0; ++i) {
            std::this_thread::sleep_for(100ms);
            dialog = findNamedWindow(display, DefaultRootWindow(display), "Save State");
        }
        if (dialog == 0)
            return {};
        // The dialog's name field completes what is typed in a pop-up of its own: Return is
        // pressed once that has settled, and again while the dialog stays.
        run("xdotool windowfocus --sync " + std::to_string(dialog) + " type --delay 20 '" + folder + "'");
        const std::string saved = folder + "/state.ttl";
        for (int i = 0; i < 5 && !std::filesystem::exists(saved); ++i) {
            std::this_thread::sleep_for(1s);
            if (findNamedWindow(display, DefaultRootWindow(display), "Save State") == dialog)
                run("xdotool windowfocus --sync " + std::to_string(dialog) + " key Return");
            for (int j = 0; j < 20 && !std::filesystem::exists(saved); ++j)
                std::this_thread::sleep_for(100ms);
        }
        // Written at once; a moment more so that it is complete.
        std::this_thread::sleep_for(300ms);
        std::ifstream in(saved);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    Display* display = nullptr;
    std::string jalvOutput;
    std::string server;
    std::string home;
    std::string env;
    std::unique_ptr<Process> jackd;
    std::unique_ptr<Process> jalv;
    Window editor = 0;
    Picture shown;
};

// The Time knob and its value text below it, in the editor's coordinates.
constexpr int kTimeLeft = 180;
constexpr int kTimeTop = 95;
constexpr int kTimeRight = 240;
constexpr int kTimeBottom = 180;
// Time's value field.
constexpr int kTimeFieldX = 208;
constexpr int kTimeFieldY = 169;
// The tip line shows the tip of the control under the pointer.
constexpr int kTipLineTop = 200;
// The two level meters.
constexpr int kMetersLeft = 718;
constexpr int kMetersTop = 36;
constexpr int kMetersRight = 744;
constexpr int kMetersBottom = 141;

}

TEST_F(JalvEditorTest, OpensThePluginsOwnWindowWithTheSkin)
{
    openInJalv();
    EXPECT_EQ(shown.width, 767);
    EXPECT_EQ(shown.height, 238);
    ASSERT_FALSE(shown.pixels.empty());
    const BackgroundBitmap background;
    ASSERT_TRUE(background.valid());
    const int64_t equal =
        background.equalPixels(0, 0, shown.width, shown.height, [&](int x, int y) { return shown.at(x, y); });
    const double share = double(equal) / double(shown.width * shown.height);
    std::printf("share of the editor's pixels equal to the background bitmap: %.4f\n", share);
    EXPECT_GT(share, 0.6);
}

TEST_F(JalvEditorTest, APortTheHostSetsMovesItsKnobAndText)
{
    openInJalv();
    const Picture standard = shown;
    jalv.reset();
    editor = 0;
    openInJalv("-c time=10");
    const Picture changed = shown;
    ASSERT_EQ(changed.width, standard.width);
    EXPECT_GT(differing(standard, changed, kTimeLeft, kTimeTop, kTimeRight, kTimeBottom), 100);
    // Nothing else moved (left of the knob, above the tip line).
    EXPECT_EQ(differing(standard, changed, 0, 0, kTimeLeft, kTipLineTop), 0);
}

TEST_F(JalvEditorTest, DraggingAKnobWithTheRealPointerTurnsIt)
{
    openInJalv();
    const Picture before = shown;
    const auto [x, y] = onScreen(209, 125);
    std::string drag = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1";
    for (int step = 1; step <= 10; ++step)
        drag += " sleep 0.03 mousemove " + std::to_string(x) + " " + std::to_string(y - 4 * step);
    drag += " sleep 0.2 mouseup 1";
    ASSERT_EQ(run(drag), 0);
    const Picture after = waitForChange(before, kTimeLeft, kTimeTop, kTimeRight, kTimeBottom);
    EXPECT_GT(differing(before, after, kTimeLeft, kTimeTop, kTimeRight, kTimeBottom), 100);
    EXPECT_EQ(differing(before, after, 0, 0, kTimeLeft, kTipLineTop), 0);
}

// The program selector through the real pointer: a click on the category line opens the menu
// window, a click on an entry chooses it, and the plug-in's current program (its output port,
// as jalv prints it) becomes that program; the name line shows it.
TEST_F(JalvEditorTest, PickingAProgramInTheMenuSelectsItInThePlugin)
{
    openInJalv("--print-controls");
    ASSERT_EQ(printedOutput("current_program", 0.0f), 0.0f);
    const Picture before = shown;
    const auto [x, y] = onScreen(606, 176);
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 0);
    Window menu = 0;
    for (int i = 0; i < 100 && menu == 0; ++i) {
        std::this_thread::sleep_for(100ms);
        menu = findNamedWindow(display, DefaultRootWindow(display), "Sonavilla menu");
    }
    ASSERT_NE(menu, 0u) << "no menu window opened";
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, menu, &attributes);
    int menuX = 0;
    int menuY = 0;
    Window child = 0;
    XTranslateCoordinates(display, menu, DefaultRootWindow(display), 0, 0, &menuX, &menuY, &child);
    // The ungrouped programs, then for each group a separator and its title: the Drums
    // group's third program is the entry below them.
    const ProgramGroup& drums = kProgramGroups[0];
    const int32_t slot = drums.first + 2;
    const int row = int(std::size(kUngroupedSlots)) + 2 + (slot - drums.first);
    const int rowHeight = attributes.height / kProgramMenuRows;
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(menuX + 20) + " " +
                  std::to_string(menuY + row * rowHeight + rowHeight / 2) + " click 1"),
              0);
    EXPECT_EQ(printedOutput("current_program", float(slot)), float(slot));
    // The program's name in the name line, and its values on the knobs (a drum room's Time is not
    // the Default Program's).
    const Picture after = waitForChange(before, 523, 159, 689, 171);
    EXPECT_GT(differing(before, after, 523, 159, 689, 171), 20);
    const Picture settled = waitForChange(before, kTimeLeft, kTimeTop, kTimeRight, kTimeBottom);
    EXPECT_GT(differing(before, settled, kTimeLeft, kTimeTop, kTimeRight, kTimeBottom), 100);
}

// A preset jalv loads through the plug-in's state goes into the current program, renamed after
// the preset; the program's number stays, so only the name the plug-in sends on its atom port
// tells the editor, whose name line then differs from the Default Program's.
TEST_F(JalvEditorTest, APresetLoadedThroughTheStateShowsItsNameInTheNameLine)
{
    openInJalv();
    const Picture defaultProgram = shown;
    jalv.reset();
    editor = 0;
    // "FX Karplus Strong".
    openInJalv("--preset urn:sonavilla:lv2:preset:42");
    const Picture named = waitForChange(defaultProgram, 523, 159, 689, 171);
    EXPECT_GT(differing(defaultProgram, named, 523, 159, 689, 171), 20);
}

// Typed entry through real keys: a click on Time's value field opens it for typing, the keys
// replace its text, Return ends the entry. The plug-in's port then holds the effect's own
// conversion of the text, as the state jalv saves through its menu shows.
TEST_F(JalvEditorTest, AValueTypedIntoItsFieldReachesThePluginsPort)
{
    const char* typed = "7.5";
    float normalised = 0.0f;
    ASSERT_TRUE(normalisedFromText(kTime, typed, normalised));
    const ConversionOracle oracle(&createEffectRecord);
    const float expected = oracle.portValueFor(kTime, normalised);

    openInJalv();
    const Picture before = shown;
    const auto [x, y] = onScreen(kTimeFieldX, kTimeFieldY);
    ASSERT_EQ(run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                  " click 1 sleep 0.3 type --delay 50 " + typed + " && xdotool key Return"),
              0);
    // The knob turns to the typed value.
    const Picture after = waitForChange(before, kTimeLeft, kTimeTop, kTimeRight, kTimeBottom);
    EXPECT_GT(differing(before, after, kTimeLeft, kTimeTop, kTimeRight, kTimeBottom), 100);
    const std::string state = saveStateThroughTheMenu();
    ASSERT_FALSE(state.empty()) << "jalv saved no state";
    EXPECT_EQ(savedPortValue(state, "time"), expected);
}

// Audio through the plug-in in jalv: noise from a JACK client of the project's own reaches its
// inputs; the held peaks it reports become non-zero and the editor's meters light up.
TEST_F(JalvEditorTest, AudioThroughThePluginMovesTheMeters)
{
    openInJalv("--print-controls");
    const Picture quiet = shown;
    Process noise("exec env " + env + JACK_NOISE_CLIENT + " " + server + " " + server + "-jalv 30 >/dev/null 2>&1");
    const auto sounding = [](float value) { return value > 0.0f; };
    EXPECT_GT(printedOutputWhen("held_peak_left", sounding), 0.0f);
    EXPECT_GT(printedOutputWhen("held_peak_right", sounding), 0.0f);
    const Picture loud = waitForChange(quiet, kMetersLeft, kMetersTop, kMetersRight, kMetersBottom);
    EXPECT_GT(differing(quiet, loud, kMetersLeft, kMetersTop, kMetersRight, kMetersBottom), 50);
}
