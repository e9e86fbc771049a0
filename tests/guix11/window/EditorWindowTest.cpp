// The reverb editor on the X11 backend in a window of a virtual display: the skin and its
// bitmaps come from the library itself, and the window shows the Windows editor's background
// wherever no control covers it.

#include "editor/ReverbEditor.h"
#include "effect/ParameterTable.h"
#include "effect/SonavillaEffect.h"
#include "gui/CFrame.h"
#include "gui/x11/X11Platform.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

class EditorWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        registerBuiltInBitmaps(kEmbeddedBitmaps, kEmbeddedBitmapCount);
        registerBuiltInDocuments(kEmbeddedDocuments, kEmbeddedDocumentCount);
        display = x11Display();
        ASSERT_NE(display, nullptr) << "no display: the test runs under xvfb-run";
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 300, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        effect = std::make_unique<SonavillaEffect>(nullptr);
        editor = new ReverbEditor(effect.get());
    }
    void TearDown() override
    {
        if (editor->getFrame())
            editor->closeWindow();
        effect.reset();
        XDestroyWindow(display, parent);
        XSync(display, False);
    }

    void pump()
    {
        for (int i = 0; i < 10; ++i) {
            XSync(display, False);
            editor->getFrame()->handleEvents();
            editor->idleTick();
        }
    }

    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<SonavillaEffect> effect;
    ReverbEditor* editor = nullptr;
};

}

TEST_F(EditorWindowTest, ShowsTheSkinsBackgroundFromTheLibrarysOwnBitmaps)
{
    ASSERT_EQ(editor->openWindow(reinterpret_cast<void*>(uintptr_t(parent))), 1);
    ASSERT_NE(editor->getFrame(), nullptr);
    pump();
    const Window window = editor->getFrame()->nativeWindow();
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    // The stereo editor's window ends before the surround column.
    EXPECT_EQ(attributes.width, kEditorWidthStereo);
    EXPECT_EQ(attributes.height, kEditorHeight);
    EXPECT_EQ(editor->editorRect().right, kEditorWidthStereo);

    const BuiltInBitmap* background = nullptr;
    for (size_t i = 0; i < kEmbeddedBitmapCount; ++i)
        if (kEmbeddedBitmaps[i].id == 2000)
            background = &kEmbeddedBitmaps[i];
    ASSERT_NE(background, nullptr);
    cairo_surface_t* expected = decodeBmp(background->bytes, background->size);
    ASSERT_NE(expected, nullptr);
    const auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(expected));
    const int32_t stride = cairo_image_surface_get_stride(expected) / 4;

    XImage* shown = XGetImage(display, window, 0, 0, kEditorWidthStereo, kEditorHeight, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    int64_t equal = 0;
    for (int32_t y = 0; y < kEditorHeight; ++y)
        for (int32_t x = 0; x < kEditorWidthStereo; ++x)
            if ((XGetPixel(shown, x, y) & 0xFFFFFFu) == (pixels[y * stride + x] & 0xFFFFFFu))
                ++equal;
    if (const char* path = std::getenv("SONAVILLA_EDITOR_PNG")) {
        cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kEditorWidthStereo, kEditorHeight);
        auto* out = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(png));
        for (int32_t y = 0; y < kEditorHeight; ++y)
            for (int32_t x = 0; x < kEditorWidthStereo; ++x)
                out[y * cairo_image_surface_get_stride(png) / 4 + x] = uint32_t(XGetPixel(shown, x, y));
        cairo_surface_mark_dirty(png);
        cairo_surface_write_to_png(png, path);
        cairo_surface_destroy(png);
    }
    XDestroyImage(shown);
    cairo_surface_destroy(expected);
    const double share = double(equal) / double(kEditorWidthStereo * kEditorHeight);
    RecordProperty("backgroundShare", std::to_string(share));
    std::printf("share of window pixels equal to the background bitmap: %.4f\n", share);
    // Knobs, displays and meters cover part of it; everything else is the bitmap itself.
    EXPECT_GT(share, 0.6);
}

TEST_F(EditorWindowTest, AParameterChangedElsewhereRedrawsItsKnobAndText)
{
    ASSERT_EQ(editor->openWindow(reinterpret_cast<void*>(uintptr_t(parent))), 1);
    pump();
    const Window window = editor->getFrame()->nativeWindow();
    // The Time knob and its value text below it.
    const CRectangle area(185, 100, 235, 150);
    auto grab = [&] {
        XImage* image = XGetImage(display, window, area.left, area.top, unsigned(area.extentX()),
                                  unsigned(area.extentY()), AllPlanes, ZPixmap);
        std::vector<unsigned long> pixels;
        for (int32_t y = 0; y < area.extentY(); ++y)
            for (int32_t x = 0; x < area.extentX(); ++x)
                pixels.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return pixels;
    };
    const std::vector<unsigned long> before = grab();
    effect->setParameterValue(kTime, 0.9f);
    editor->parameterChanged(kTime, 0.9f);
    pump();
    const std::vector<unsigned long> after = grab();
    int32_t changed = 0;
    for (size_t i = 0; i < before.size(); ++i)
        changed += before[i] != after[i] ? 1 : 0;
    EXPECT_GT(changed, 50);
}

// An editor in a host that routes sends itself builds no SEND switch: its place shows the
// background, and the send mode changed elsewhere finds no control to move. Shown, it covers
// that place with its button.
TEST_F(EditorWindowTest, TheSendSwitchIsBuiltUnlessHidden)
{
    const CRectangle area(701, 211, 724, 234);
    const BuiltInBitmap* background = nullptr;
    for (size_t i = 0; i < kEmbeddedBitmapCount; ++i)
        if (kEmbeddedBitmaps[i].id == 2000)
            background = &kEmbeddedBitmaps[i];
    ASSERT_NE(background, nullptr);
    cairo_surface_t* expected = decodeBmp(background->bytes, background->size);
    ASSERT_NE(expected, nullptr);
    const auto* pixels = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(expected));
    const int32_t stride = cairo_image_surface_get_stride(expected) / 4;
    for (const bool hidden : {false, true}) {
        if (editor->getFrame())
            editor->closeWindow();
        if (hidden)
            editor->hideSendSwitch();
        ASSERT_EQ(editor->openWindow(reinterpret_cast<void*>(uintptr_t(parent))), 1);
        effect->setSendMode(true);
        effect->setParameterValue(kMix, 1.0f);
        editor->parameterChanged(kMix, 1.0f);
        pump();
        EXPECT_EQ(editor->controlForTag(kTagSendMode) == nullptr, hidden);
        XImage* shown = XGetImage(display, editor->getFrame()->nativeWindow(), area.left, area.top,
                                  unsigned(area.extentX()), unsigned(area.extentY()), AllPlanes, ZPixmap);
        ASSERT_NE(shown, nullptr);
        int32_t differing = 0;
        for (int32_t y = 0; y < area.extentY(); ++y)
            for (int32_t x = 0; x < area.extentX(); ++x)
                differing += (XGetPixel(shown, x, y) & 0xFFFFFFu) !=
                                     (pixels[(area.top + y) * stride + area.left + x] & 0xFFFFFFu)
                                 ? 1
                                 : 0;
        XDestroyImage(shown);
        if (hidden)
            EXPECT_EQ(differing, 0);
        else
            EXPECT_GT(differing, 20);
    }
    cairo_surface_destroy(expected);
}
