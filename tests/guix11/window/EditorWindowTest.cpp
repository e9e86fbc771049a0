// The reverb editor on the X11 backend in a window of a virtual display: the skin and its
// bitmaps come from the library itself, and the window shows the Windows editor's background
// wherever no control covers it.

#include "editor/ReverbEditor.h"
#include "effect/ParameterTable.h"
#include "effect/SonavillaEffect.h"
#include "gui/CFrame.h"
#include "gui/x11/X11Platform.h"
#include "tests/support/BackgroundBitmap.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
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

    const BackgroundBitmap background;
    ASSERT_TRUE(background.valid());

    XImage* shown = XGetImage(display, window, 0, 0, kEditorWidthStereo, kEditorHeight, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    const int64_t equal = background.equalPixels(0, 0, kEditorWidthStereo, kEditorHeight,
                                                 [&](int x, int y) { return uint32_t(XGetPixel(shown, x, y)); });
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
    const BackgroundBitmap background;
    ASSERT_TRUE(background.valid());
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
        const int64_t differing =
            int64_t(area.extentX()) * area.extentY() -
            background.equalPixels(area.left, area.top, area.right, area.bottom, [&](int x, int y) {
                return uint32_t(XGetPixel(shown, x - area.left, y - area.top));
            });
        XDestroyImage(shown);
        if (hidden)
            EXPECT_EQ(differing, 0);
        else
            EXPECT_GT(differing, 20);
    }
}

// The X11 editor of the Default Program against the Windows editor's screenshot in docs/: the
// skin's bitmaps (the background and every knob, button and the about picture at its value)
// must come out pixel for pixel; text, drawn curves and dynamic views differ by font engine and
// state, so the whole window is held only to a share of equal pixels.
TEST_F(EditorWindowTest, MatchesTheWindowsEditorsScreenshotOfTheDefaultProgram)
{
    const std::string path = std::string(SONAVILLA_SOURCE_DIR) + "/docs/editor.png";
    cairo_surface_t* windows = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(windows), CAIRO_STATUS_SUCCESS) << path;
    ASSERT_EQ(cairo_image_surface_get_width(windows), kEditorWidthStereo);
    ASSERT_EQ(cairo_image_surface_get_height(windows), kEditorHeight);
    cairo_surface_flush(windows);
    const auto* reference = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(windows));
    const int32_t stride = cairo_image_surface_get_stride(windows) / 4;

    char name[64] = {};
    effect->copyProgramName(name);
    ASSERT_STREQ(name, "Default Program");
    ASSERT_EQ(editor->openWindow(reinterpret_cast<void*>(uintptr_t(parent))), 1);
    pump();

    // Every pixel starts as background; each view then marks its bounds as a bitmap to match
    // exactly or as text, curve or live state to leave to the share.
    enum Region : uint8_t { kBackground, kBitmap, kExcluded };
    std::vector<uint8_t> region(size_t(kEditorWidthStereo * kEditorHeight), kBackground);
    auto mark = [&](const CRectangle& r, Region what) {
        for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, kEditorHeight); ++y)
            for (int32_t x = std::max(r.left, 0); x < std::min(r.right, kEditorWidthStereo); ++x)
                if (region[size_t(y * kEditorWidthStereo + x)] != kExcluded)
                    region[size_t(y * kEditorWidthStereo + x)] = uint8_t(what);
    };
    CFrame* frame = editor->getFrame();
    int32_t bitmapViews = 0;
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t i = 0; i < frame->childCount(); ++i) {
            CView* view = frame->childAt(i);
            // Filmstrip knobs, on/off buttons and the about picture draw nothing but bitmaps;
            // value fields, the program name and selector, the meters and clip marks, the
            // envelope picture and the tip line do not.
            const bool bitmap = view->isKindOf("CAnimKnob") || view->isKindOf("COnOffButton") ||
                                view->isKindOf("CSplashScreen");
            if (bitmap && pass == 1) {
                mark(view->boundsRect(), kBitmap);
                ++bitmapViews;
            } else if (!bitmap && pass == 0) {
                mark(view->boundsRect(), kExcluded);
            }
        }
    EXPECT_GE(bitmapViews, 15);

    const Window window = frame->nativeWindow();
    XImage* shown = XGetImage(display, window, 0, 0, kEditorWidthStereo, kEditorHeight, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    int64_t equal = 0;
    int64_t strict = 0;
    int64_t strictDiffering = 0;
    std::string firstDiffering;
    for (int32_t y = 0; y < kEditorHeight; ++y)
        for (int32_t x = 0; x < kEditorWidthStereo; ++x) {
            const bool same = (XGetPixel(shown, x, y) & 0xFFFFFFu) == (reference[y * stride + x] & 0xFFFFFFu);
            equal += same ? 1 : 0;
            if (region[size_t(y * kEditorWidthStereo + x)] == kExcluded)
                continue;
            ++strict;
            if (!same && strictDiffering++ == 0)
                firstDiffering = std::to_string(x) + "," + std::to_string(y);
        }
    XDestroyImage(shown);
    cairo_surface_destroy(windows);
    const double share = double(equal) / double(kEditorWidthStereo * kEditorHeight);
    std::printf("bitmap pixels compared %lld, differing %lld; share of equal pixels in the window %.4f\n",
                static_cast<long long>(strict), static_cast<long long>(strictDiffering), share);
    RecordProperty("equalShare", std::to_string(share));
    EXPECT_EQ(strictDiffering, 0) << "first at " << firstDiffering;
    EXPECT_GE(share, 0.97);
}
