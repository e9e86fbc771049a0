// The editor library loaded as a host loads it (dlopen, its descriptor), opened into a parent
// window and closed again 200 times in one process while ports are written, with the X server's
// resources of every client counted through the XRes extension before and after; one open
// editor, its allocations watched for an engine's buffer; and a program chosen in its menu,
// shown as a host shows the program's ports.

#include "editor/ProgramSelector.h"
#include "editor/ReverbEditor.h"
#include "engine/ReverbNetwork.h"
#include "lv2/Lv2Ui.h"
#include "lv2/PortTable.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

// After gtest: Xlib defines macros its headers would meet.
#include "tools/x11shot/NamedWindow.h"

namespace {

// Allocations of the process (the editor library's among them: it takes the program's
// allocation functions) as large as the engine's buffer or larger.
std::atomic<int> engineSizedAllocations{0};

void* allocate(std::size_t size) noexcept
{
    if (size >= sizeof(float) * std::size_t(kMaxBufferFloats))
        ++engineSizedAllocations;
    return std::malloc(size != 0 ? size : 1);
}

} // namespace

void* operator new(std::size_t size)
{
    if (void* memory = allocate(size))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

namespace {

// The server's resources of every client, by type name, summed.
std::map<std::string, long> serverResources(Display* display)
{
    std::map<std::string, long> counts;
    int clientCount = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(display, &clientCount, &clients))
        return counts;
    for (int c = 0; c < clientCount; ++c) {
        int typeCount = 0;
        XResType* types = nullptr;
        if (!XResQueryClientResources(display, clients[c].resource_base, &typeCount, &types))
            continue;
        for (int t = 0; t < typeCount; ++t) {
            char* name = XGetAtomName(display, types[t].resource_type);
            counts[name ? name : "?"] += types[t].count;
            if (name)
                XFree(name);
        }
        XFree(types);
    }
    XFree(clients);
    return counts;
}

int writes = 0;
void countWrite(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*)
{
    ++writes;
}

int ignoreResize(LV2UI_Feature_Handle, int, int)
{
    return 0;
}

// The editor library as a host loads it, and a parent window for it.
class EditorOpenClose : public testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no display: the test runs under xvfb-run";
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 300, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);

        const std::string library = std::string(SONAVILLA_LV2_BUNDLE) + "/" + lv2ui::kBinaryName;
        module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto descriptorAt = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module, "lv2ui_descriptor"));
        ASSERT_NE(descriptorAt, nullptr);
        descriptor = descriptorAt(0);
        ASSERT_NE(descriptor, nullptr);
        ASSERT_STREQ(descriptor->URI, lv2ui::kStereoUri);
        idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle, nullptr);
        parentFeature.data = reinterpret_cast<void*>(uintptr_t(parent));
    }
    void TearDown() override
    {
        if (module != nullptr)
            dlclose(module);
        if (display != nullptr) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    LV2UI_Handle instantiate(LV2UI_Widget& widget)
    {
        return descriptor->instantiate(descriptor, lv2port::kStereo.uri, SONAVILLA_LV2_BUNDLE, &countWrite, nullptr,
                                       &widget, features);
    }

    // Every parameter port set by the host, to values that differ from round to round.
    void writePorts(LV2UI_Handle ui, int round)
    {
        for (int32_t index = 0; index < lv2port::kParameterPorts; ++index) {
            const float value = lv2port::kParameters[index].minimum +
                                (lv2port::kParameters[index].maximum - lv2port::kParameters[index].minimum) *
                                    float((round + index) % 7) / 6.0f;
            descriptor->port_event(ui, lv2port::kStereo.layout.parameter(uint32_t(index)), sizeof value, 0, &value);
        }
    }

    Display* display = nullptr;
    Window parent = 0;
    void* module = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Resize resize{nullptr, &ignoreResize};
    LV2_Feature parentFeature{LV2_UI__parent, nullptr};
    const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    const LV2_Feature* features[3] = {&parentFeature, &resizeFeature, nullptr};
};
}

TEST_F(EditorOpenClose, TwoHundredOpensAndClosesLeaveTheServersResourcesAsTheyWere)
{
    auto openAndClose = [&](int round) {
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle ui = instantiate(widget);
        if (ui == nullptr)
            return false;
        writePorts(ui, round);
        XSync(display, False);
        idle->idle(ui);
        idle->idle(ui);
        descriptor->cleanup(ui);
        return widget != nullptr;
    };

    // The first open makes what lives for the process (the editor library's display
    // connection, fonts); the count starts after it.
    ASSERT_TRUE(openAndClose(0));
    XSync(display, False);
    const std::map<std::string, long> before = serverResources(display);
    for (int round = 1; round <= 200; ++round)
        ASSERT_TRUE(openAndClose(round)) << "round " << round;
    XSync(display, False);
    const std::map<std::string, long> after = serverResources(display);
    EXPECT_EQ(after, before);
    EXPECT_GT(before.at("WINDOW"), 0);
}

// The editor's texts and the conversion of a user's change into a port value come from the
// effect's own text and scale code, without the engine that would make its sound: nothing as
// large as the engine's buffer is allocated while the editor opens, follows the host's ports,
// draws its texts and converts a turn of the wheel on the Time knob for its port.
TEST_F(EditorOpenClose, AnOpenEditorShowsAndConvertsItsValuesWithoutAnEngine)
{
    engineSizedAllocations = 0;
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = instantiate(widget);
    ASSERT_NE(ui, nullptr);
    writePorts(ui, 3);
    idle->idle(ui);
    idle->idle(ui);

    XEvent wheel{};
    wheel.xbutton.type = ButtonPress;
    wheel.xbutton.display = display;
    wheel.xbutton.window = Window(reinterpret_cast<uintptr_t>(widget));
    wheel.xbutton.x = 209;
    wheel.xbutton.y = 125;
    wheel.xbutton.button = Button4;
    wheel.xbutton.same_screen = True;
    XSendEvent(display, wheel.xbutton.window, False, ButtonPressMask, &wheel);
    XSync(display, False);
    const int writesBefore = writes;
    for (int i = 0; i < 3; ++i)
        idle->idle(ui);
    EXPECT_GT(writes, writesBefore) << "the wheel's change reached no port";
    descriptor->cleanup(ui);
    EXPECT_EQ(engineSizedAllocations, 0);
}

namespace {

// What the editor wrote, port by port, the last value of each.
std::map<uint32_t, float> written;
void recordWrite(LV2UI_Controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    if (format == 0 && size == sizeof(float))
        std::memcpy(&written[port], buffer, sizeof(float));
}

void sendButton(Display* display, Window window, int type, int x, int y, int rootX, int rootY)
{
    XEvent event{};
    event.xbutton.type = type;
    event.xbutton.button = Button1;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.x_root = rootX;
    event.xbutton.y_root = rootY;
    event.xbutton.same_screen = True;
    event.xany.window = window;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// The user's release on a row of the open menu, from a connection of its own while the
// editor's menu waits; Escape when the menu stays open after it.
void releaseOnMenuRow(int row)
{
    Display* display = XOpenDisplay(nullptr);
    Window menu = 0;
    for (int i = 0; i < 300 && menu == 0; ++i) {
        menu = findNamedWindow(display, DefaultRootWindow(display), "Sonavilla menu");
        if (menu == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (menu != 0) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, menu, &attributes);
        const int rowHeight = attributes.height / kProgramMenuRows;
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display, menu, DefaultRootWindow(display), 20, row * rowHeight + rowHeight / 2, &x, &y,
                              &child);
        sendButton(display, menu, ButtonRelease, 20, row * rowHeight + rowHeight / 2, x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (findNamedWindow(display, DefaultRootWindow(display), "Sonavilla menu") != 0) {
            XEvent key{};
            key.xkey.type = KeyPress;
            key.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
            key.xkey.same_screen = True;
            key.xany.window = menu;
            XSendEvent(display, menu, False, NoEventMask, &key);
            XFlush(display);
        }
    }
    XCloseDisplay(display);
}

// The host's URID map: URIs numbered from 1 in the order they are asked for.
struct UridMap {
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& uris = static_cast<UridMap*>(handle)->uris;
        const auto found = std::find(uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return LV2_URID(found - uris.begin() + 1);
        uris.emplace_back(uri);
        return LV2_URID(uris.size());
    }
    LV2_URID operator()(const char* uri) { return map(this, uri); }

    std::vector<std::string> uris;
    LV2_URID_Map feature{this, &UridMap::map};
};

struct EditorLibrary {
    explicit EditorLibrary(Window parent)
        : parentFeature{LV2_UI__parent, reinterpret_cast<void*>(uintptr_t(parent))}, mapFeature{LV2_URID__map,
                                                                                                &urids.feature}
    {
        const std::string library = std::string(SONAVILLA_LV2_BUNDLE) + "/" + lv2ui::kBinaryName;
        module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return;
        if (auto descriptorAt = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module, "lv2ui_descriptor")))
            descriptor = descriptorAt(0);
        if (descriptor != nullptr)
            idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    }
    ~EditorLibrary()
    {
        if (module != nullptr)
            dlclose(module);
    }
    LV2UI_Handle open(LV2UI_Write_Function write, Window& window)
    {
        const LV2_Feature* features[] = {&parentFeature, &mapFeature, nullptr};
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle ui = descriptor->instantiate(descriptor, lv2port::kStereo.uri, SONAVILLA_LV2_BUNDLE, write,
                                                  nullptr, &widget, features);
        window = Window(reinterpret_cast<uintptr_t>(widget));
        return ui;
    }
    void portEvent(LV2UI_Handle ui, uint32_t port, float value)
    {
        descriptor->port_event(ui, port, sizeof value, 0, &value);
    }
    void settle(Display* display, LV2UI_Handle ui)
    {
        for (int i = 0; i < 5; ++i) {
            XSync(display, False);
            idle->idle(ui);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    UridMap urids;
    LV2_Feature parentFeature;
    LV2_Feature mapFeature;
    void* module = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
};

// The editor's pixels above its tip line (which tells what the pointer was over).
std::vector<unsigned long> pictureAboveTipLine(Display* display, Window window)
{
    constexpr int kWidth = 767;
    constexpr int kHeight = 212;
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFFul);
    XDestroyImage(image);
    return pixels;
}

}

// A parent window of the test's own, as a host gives the editor one.
class EditorInParentWindow : public testing::Test {
protected:
    void SetUp() override
    {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no display: the test runs under xvfb-run";
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 300, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void TearDown() override
    {
        if (display == nullptr)
            return;
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }

    Display* display = nullptr;
    Window parent = 0;
};
using EditorProgramChoice = EditorInParentWindow;
using EditorProgramName = EditorInParentWindow;

// A program chosen in the editor's menu: the knobs and texts show its values, as a fresh
// editor shows them when the host reports the ports the first one wrote (before, the name line
// changed while every knob kept the values of the program before).
TEST_F(EditorProgramChoice, TheChosenProgramsValuesAreShownAsTheHostsPortsShowThem)
{
    EditorLibrary library(parent);
    ASSERT_NE(library.idle, nullptr);

    written.clear();
    Window chooser = 0;
    LV2UI_Handle ui = library.open(&recordWrite, chooser);
    ASSERT_NE(ui, nullptr);
    library.settle(display, ui);
    // The Drums group's third program: below the ungrouped ones, a separator and the title.
    const int32_t slot = kProgramGroups[0].first + 2;
    const int row = int(std::size(kUngroupedSlots)) + 2 + (slot - kProgramGroups[0].first);
    std::thread user([row] { releaseOnMenuRow(row); });
    // The press on the category line opens the menu, which waits for the user inside this idle.
    sendButton(display, chooser, ButtonPress, 600, 176, 600, 176);
    library.settle(display, ui);
    user.join();
    library.settle(display, ui);
    const uint32_t programPort = lv2port::kStereo.layout.programInput();
    ASSERT_EQ(written.count(programPort), 1u) << "no program chosen";
    ASSERT_EQ(written[programPort], float(slot));
    const std::vector<unsigned long> chosen = pictureAboveTipLine(display, chooser);
    const std::map<uint32_t, float> ports = written;
    library.descriptor->cleanup(ui);

    Window shower = 0;
    ui = library.open(&recordWrite, shower);
    ASSERT_NE(ui, nullptr);
    for (int32_t index = 0; index < lv2port::kParameterPorts; ++index) {
        const uint32_t port = lv2port::kStereo.layout.parameter(uint32_t(index));
        ASSERT_EQ(ports.count(port), 1u) << "parameter " << index << " not written with the program";
        library.portEvent(ui, port, ports.at(port));
    }
    library.portEvent(ui, lv2port::kStereo.layout.programOutput(), float(slot));
    library.settle(display, ui);
    const std::vector<unsigned long> shown = pictureAboveTipLine(display, shower);
    library.descriptor->cleanup(ui);

    ASSERT_EQ(chosen.size(), shown.size());
    ASSERT_FALSE(chosen.empty());
    size_t differing = 0;
    for (size_t i = 0; i < chosen.size(); ++i)
        differing += chosen[i] != shown[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}

// The plug-in's name of its current program, as the host passes its atom events on: the name
// line shows it (a preset or a restored bank renames the program, which the program's number
// cannot tell); an event the editor cannot read changes nothing.
TEST_F(EditorProgramName, TheNameLineShowsTheNameThePluginSends)
{
    EditorLibrary library(parent);
    ASSERT_NE(library.idle, nullptr);
    const LV2_URID eventTransfer = library.urids(LV2_ATOM__eventTransfer);
    const LV2_URID stringType = library.urids(LV2_ATOM__String);
    const LV2_URID intType = library.urids(LV2_ATOM__Int);

    struct Case {
        const char* what;
        bool eventFormat;
        LV2_URID type;
        bool shown;
    };
    const Case cases[] = {
        {"a string event", true, stringType, true},
        {"a float port's format", false, stringType, false},
        {"another atom type", true, intType, false},
    };
    // The name line's area in pictureAboveTipLine's pixels.
    const auto nameLine = [](const std::vector<unsigned long>& picture) {
        std::vector<unsigned long> area;
        for (int y = 159; y < 171; ++y)
            for (int x = 523; x < 689; ++x)
                area.push_back(picture.at(size_t(y * 767 + x)));
        return area;
    };
    // As an editor shows the program whose factory name it is ("FX Karplus Strong" is slot 42).
    std::vector<unsigned long> factoryNamed;
    {
        Window window = 0;
        LV2UI_Handle ui = library.open(&countWrite, window);
        ASSERT_NE(ui, nullptr);
        library.portEvent(ui, lv2port::kStereo.layout.programOutput(), 42.0f);
        library.settle(display, ui);
        factoryNamed = nameLine(pictureAboveTipLine(display, window));
        library.descriptor->cleanup(ui);
    }
    for (const Case& c : cases) {
        Window window = 0;
        LV2UI_Handle ui = library.open(&countWrite, window);
        ASSERT_NE(ui, nullptr);
        library.settle(display, ui);
        const std::vector<unsigned long> before = pictureAboveTipLine(display, window);
        struct {
            LV2_Atom atom;
            char text[24];
        } event{{sizeof event.text, c.type}, "FX Karplus Strong"};
        library.descriptor->port_event(ui, lv2port::kStereo.layout.programName(), sizeof event,
                                       c.eventFormat ? eventTransfer : 0, &event);
        library.settle(display, ui);
        const std::vector<unsigned long> after = pictureAboveTipLine(display, window);
        library.descriptor->cleanup(ui);
        ASSERT_EQ(before.size(), after.size());
        ASSERT_FALSE(before.empty());
        size_t differing = 0;
        for (size_t i = 0; i < before.size(); ++i)
            differing += before[i] != after[i] ? 1 : 0;
        if (c.shown) {
            EXPECT_GT(differing, 0u) << c.what;
            EXPECT_EQ(nameLine(after), factoryNamed) << c.what;
        } else
            EXPECT_EQ(differing, 0u) << c.what;
    }
}
