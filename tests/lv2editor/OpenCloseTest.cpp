// The editor library loaded as a host loads it (dlopen, its descriptor), opened into a parent
// window and closed again 200 times in one process while ports are written, with the X server's
// resources of every client counted through the XRes extension before and after; and one open
// editor, its allocations watched for an engine's buffer.

#include "engine/ReverbNetwork.h"
#include "lv2/Lv2Ui.h"
#include "lv2/PortTable.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <dlfcn.h>
#include <lv2/ui/ui.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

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
