// The editor library loaded as a host loads it (dlopen, its descriptor), opened into a parent
// window and closed again 200 times in one process while ports are written, with the X server's
// resources of every client counted through the XRes extension before and after.

#include "lv2/Lv2Ui.h"
#include "lv2/PortTable.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <dlfcn.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <map>
#include <string>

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

}

TEST(EditorOpenClose, TwoHundredOpensAndClosesLeaveTheServersResourcesAsTheyWere)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no display: the test runs under xvfb-run";
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 300, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    const std::string library = std::string(SONAVILLA_LV2_BUNDLE) + "/" + lv2ui::kBinaryName;
    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto descriptorAt = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module, "lv2ui_descriptor"));
    ASSERT_NE(descriptorAt, nullptr);
    const LV2UI_Descriptor* descriptor = descriptorAt(0);
    ASSERT_NE(descriptor, nullptr);
    ASSERT_STREQ(descriptor->URI, lv2ui::kStereoUri);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);

    LV2UI_Resize resize{nullptr, &ignoreResize};
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(uintptr_t(parent))};
    const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    const LV2_Feature* features[] = {&parentFeature, &resizeFeature, nullptr};

    auto openAndClose = [&](int round) {
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle ui = descriptor->instantiate(descriptor, lv2port::kStereo.uri, SONAVILLA_LV2_BUNDLE, &countWrite,
                                                  nullptr, &widget, features);
        if (ui == nullptr)
            return false;
        for (int32_t index = 0; index < lv2port::kParameterPorts; ++index) {
            const float value = lv2port::kParameters[index].minimum +
                                (lv2port::kParameters[index].maximum - lv2port::kParameters[index].minimum) *
                                    float((round + index) % 7) / 6.0f;
            descriptor->port_event(ui, lv2port::kStereo.layout.parameter(uint32_t(index)), sizeof value, 0, &value);
        }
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

    dlclose(module);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
