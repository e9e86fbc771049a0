// Bitmaps from resources drawn opaque, keyed and blended; offscreen surfaces; copies
// between surfaces. Pixels are read back from a real window.

#include "gui/CBitmap.h"
#include "gui/CDrawSurface.h"
#include "gui/COffscreenSurface.h"
#include "tests/gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Resource numbers of tests/gui/GuiTestResources.rc.
constexpr uint32_t kPatternBitmap = 2001;  // 24 x 18, see patternColour
constexpr uint32_t kWhiteBitmap = 2002;    // 8 x 8 white
constexpr uint32_t kRedBitmap = 2003;      // 10 x 10 red
constexpr uint32_t kStripByHighId = 70000; // resource 4464: 6 x 12, cyan over yellow

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kCyan = RGB(0, 255, 255);

// The pattern bitmap's pixels, as the file was written: key-white cells between
// coloured ones, and a near-white column that must not count as the key.
COLORREF patternColour(int32_t x, int32_t y)
{
    // Cells are 3 by 3 pixels in a checkerboard: (0, 0) is white, while (3, 0) has the sum 1 and
    // goes on to the colours.
    if ((x / 3 + y / 3) % 2 == 0)
        return kWhite;
    if (x % 5 == 0)
        return RGB(254, 255, 255);
    const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 200, 0), RGB(0, 0, 255), RGB(20, 40, 60)};
    // The colour changes with each step right or down, so a copy taken one pixel off does not
    // match. For example, (3, 0) takes entry 3 and (4, 0) entry 0.
    return colours[(x + y) % 4];
}

// Gives each test a black 320 by 240 window and a surface that draws on it. Tests release the
// bitmaps and offscreen surfaces they create; the fixture releases only its own surface, and does
// so in TearDown, while the host window still exists.
class BitmapTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Tests that look just outside a drawn area expect this black, so it has to be laid down
        // before anything is drawn.
        host.fill(RGB(0, 0, 0));
        surface = new CDrawSurface(nullptr, nullptr, host.handle());
    }
    void TearDown() override { surface->release(); }

    std::vector<COLORREF> pixels(const CRectangle& area) { return readPixels(surface->getDeviceContext(), area); }

    // A background that differs from pixel to pixel, so a keyed copy that touched a
    // background pixel would show.
    void paintBackground(const CRectangle& area)
    {
        HDC deviceContext = surface->getDeviceContext();
        // Red steps by 7 per column and green by 11 per row, and the masks wrap each sum into a
        // byte: at x = 40 red is 280 & 0xFF = 24.
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x)
                SetPixel(deviceContext, x, y, RGB((x * 7) & 0xFF, (y * 11) & 0xFF, ((x + y) * 5) & 0xFF));
    }

    TestHostWindow host{320, 240};
    CDrawSurface* surface = nullptr;
};

}

TEST_F(BitmapTest, LoadsAResourceWithItsSize)
{
    CBitmap* bitmap = new CBitmap(kPatternBitmap);
    EXPECT_TRUE(bitmap->hasImage());
    EXPECT_EQ(bitmap->imageWidth(), 24);
    EXPECT_EQ(bitmap->imageHeight(), 18);
    EXPECT_EQ(bitmap->keyColour(), kTransparencyKeyCColor);
    bitmap->blit(*surface, CRectangle(0, 0, 24, 18));
    const std::vector<COLORREF> drawn = pixels(CRectangle(0, 0, 24, 18));
    // An opaque copy has to reproduce the white cells too, so all 432 pixels are compared. Rows
    // are 24 long, which puts pixel (5, 2) at index 2 * 24 + 5 = 53.
    for (int32_t y = 0; y < 18; ++y)
        for (int32_t x = 0; x < 24; ++x)
            EXPECT_EQ(drawn[size_t(y * 24 + x)], patternColour(x, y)) << x << "," << y;
    bitmap->release();
}

TEST_F(BitmapTest, OnlyTheLow16BitsOfTheIdNameTheResource)
{
    CBitmap* bitmap = new CBitmap(kStripByHighId);
    ASSERT_TRUE(bitmap->hasImage());
    // The lookup uses 70000 - 65536 = 4464, but the bitmap still reports the full number it was
    // given.
    EXPECT_EQ(bitmap->resourceId(), kStripByHighId);
    EXPECT_EQ(bitmap->imageWidth(), 6);
    EXPECT_EQ(bitmap->imageHeight(), 12);
    bitmap->release();
}

TEST_F(BitmapTest, BlitTakesTheSourcePointAndTheDrawingOffset)
{
    CBitmap* strip = new CBitmap(kStripByHighId);
    surface->setDrawOffset(CPosition(5, 7));
    // The second picture of the filmstrip, the yellow one.
    strip->blit(*surface, CRectangle(10, 10, 16, 16), CPosition(0, 6));
    strip->blit(*surface, CRectangle(30, 10, 36, 16), CPosition(0, 0));
    surface->setDrawOffset(CPosition(0, 0));
    // The offset (5, 7) moves the target (10, 10)-(16, 16) to (15, 17)-(21, 23). Only the target
    // moves: had the source point moved as well, the areas would not be one plain colour each.
    for (const COLORREF p : pixels(CRectangle(15, 17, 21, 23)))
        EXPECT_EQ(p, kYellow);
    for (const COLORREF p : pixels(CRectangle(35, 17, 41, 23)))
        EXPECT_EQ(p, kCyan);
    // Columns 14 and 21 lie directly beside the 6-pixel-wide picture and must still be the
    // window's black.
    EXPECT_EQ(surfacePixel(*surface, 14, 17), RGB(0, 0, 0));
    EXPECT_EQ(surfacePixel(*surface, 21, 17), RGB(0, 0, 0));
    strip->release();
}

TEST_F(BitmapTest, MissingResourceHasNoImageAndDrawsNothing)
{
    CBitmap* missing = new CBitmap(2999);
    EXPECT_FALSE(missing->hasImage());
    EXPECT_EQ(missing->imageWidth(), 0);
    EXPECT_EQ(missing->imageHeight(), 0);
    paintBackground(CRectangle(0, 0, 40, 40));
    const std::vector<COLORREF> before = pixels(CRectangle(0, 0, 40, 40));
    // Each way of drawing has to cope with a bitmap that has no image. The background varies from
    // pixel to pixel, so even a small stray copy would show in the comparison.
    missing->blit(*surface, CRectangle(0, 0, 40, 40));
    missing->blitKeyed(*surface, CRectangle(0, 0, 40, 40));
    missing->blitBlended(*surface, CRectangle(0, 0, 40, 40), CPosition(), 128);
    EXPECT_EQ(pixels(CRectangle(0, 0, 40, 40)), before);
    missing->release();

    CBitmap* empty = new CBitmap();
    EXPECT_FALSE(empty->hasImage());
    empty->blit(*surface, CRectangle(0, 0, 40, 40));
    EXPECT_EQ(pixels(CRectangle(0, 0, 40, 40)), before);
    empty->release();
}

TEST_F(BitmapTest, KeyedCopyOfAWhiteBitmapChangesNothing)
{
    // The key is the transparency key, which differs from white only in the fourth
    // byte; keying compares red, green and blue.
    CBitmap* white = new CBitmap(kWhiteBitmap);
    // The painted area reaches beyond the 8 by 8 target on all sides, so drawing outside the
    // target would be noticed too.
    paintBackground(CRectangle(0, 0, 20, 20));
    const std::vector<COLORREF> before = pixels(CRectangle(0, 0, 20, 20));
    white->blitKeyed(*surface, CRectangle(4, 4, 12, 12));
    EXPECT_EQ(pixels(CRectangle(0, 0, 20, 20)), before);
    white->release();
}

TEST_F(BitmapTest, KeyedCopyLeavesOutExactlyTheKeyColour)
{
    // With this pointer null, blitKeyed uses the mask method instead, as the next test arranges on
    // purpose; the check makes sure the system's transparent copy is what runs here.
    ASSERT_NE(BlendFunctions::transparentBlt, nullptr);
    CBitmap* pattern = new CBitmap(kPatternBitmap);
    const CRectangle area(10, 10, 34, 28);
    paintBackground(area);
    const std::vector<COLORREF> background = pixels(area);
    pattern->blitKeyed(*surface, area);
    const std::vector<COLORREF> drawn = pixels(area);
    for (int32_t y = 0; y < 18; ++y)
        for (int32_t x = 0; x < 24; ++x) {
            const size_t i = size_t(y * 24 + x);
            const COLORREF source = patternColour(x, y);
            // The comparison with white is exact: (0, 0) is a key cell and shows the background,
            // while (5, 0) is RGB(254, 255, 255) and must be drawn.
            EXPECT_EQ(drawn[i], source == kWhite ? background[i] : source) << x << "," << y;
        }
    pattern->release();
}

TEST_F(BitmapTest, MaskMethodGivesTheSamePixelsAsTheTransparentCopy)
{
    ASSERT_NE(BlendFunctions::transparentBlt, nullptr);
    CBitmap* pattern = new CBitmap(kPatternBitmap);
    // Part of the bitmap, from inside it, so the source point matters too.
    const CPosition source(5, 4);
    // 16 by 12 pixels from (5, 4) end at (21, 16), inside the 24 by 18 bitmap. The first target
    // pixel shows source (5, 4), a key cell, and the one to its right shows (6, 4), which is blue.
    const CRectangle withCopy(0, 0, 16, 12);
    const CRectangle withMaskMethod(40, 0, 56, 12);
    const CRectangle withPreparedMask(80, 0, 96, 12);
    // The painted colours depend on x, so the areas at 0, 40 and 80 start out different, and the
    // background showing through the key cells would differ with them. The first area is therefore
    // copied over the other two before anything is keyed onto it.
    paintBackground(CRectangle(0, 0, 120, 20));
    // The same background under each of the three.
    surface->blitFrom(*surface, withCopy, withMaskMethod.topLeft());
    surface->blitFrom(*surface, withCopy, withPreparedMask.topLeft());

    pattern->blitKeyed(*surface, withCopy, source);

    // The pointer is shared with the other tests, so it is cleared for one call only and put back
    // at once, with no assertion in between that could leave the test early.
    const BlendFunctions::TransparentBltFn transparentBlt = BlendFunctions::transparentBlt;
    BlendFunctions::transparentBlt = nullptr;
    pattern->blitKeyed(*surface, withMaskMethod, source);
    BlendFunctions::transparentBlt = transparentBlt;

    // A mask prepared from the bitmap's own pixels, drawn on a surface of its copy.
    COffscreenSurface* copy = new COffscreenSurface(*surface, pattern, false);
    // The mask has to outlast the surface it was made from, which is released before the mask is
    // used.
    pattern->buildMask(*copy, CPosition(0, 0));
    copy->release();
    ASSERT_TRUE(pattern->hasMask());
    pattern->blitKeyed(*surface, withPreparedMask, source);

    const std::vector<COLORREF> expected = pixels(withCopy);
    EXPECT_EQ(pixels(withMaskMethod), expected);
    EXPECT_EQ(pixels(withPreparedMask), expected);
    // And the copy did key: a key cell of the bitmap shows the background.
    EXPECT_NE(expected, std::vector<COLORREF>(expected.size(), kWhite));
    // No background pixel here can be white either, as red is at most 15 * 7 = 105 in these
    // columns. Any white pixel would thus be a key cell that was copied.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), kWhite), 0);
    pattern->release();
}

TEST_F(BitmapTest, KeyColourCanBeChanged)
{
    CBitmap* red = new CBitmap(kRedBitmap);
    // With red as the key, every pixel of the bitmap is left out; under the default key the same
    // call would paint a solid red square.
    red->setKeyColour(kRedCColor);
    paintBackground(CRectangle(0, 0, 10, 10));
    const std::vector<COLORREF> before = pixels(CRectangle(0, 0, 10, 10));
    red->blitKeyed(*surface, CRectangle(0, 0, 10, 10));
    EXPECT_EQ(pixels(CRectangle(0, 0, 10, 10)), before);
    red->release();
}

TEST_F(BitmapTest, BlendedCopyMixesByTheConstantAlpha)
{
    ASSERT_NE(BlendFunctions::alphaBlend, nullptr);
    CBitmap* red = new CBitmap(kRedBitmap);
    HDC deviceContext = surface->getDeviceContext();
    // Red over blue keeps the two sides of the mix in separate channels, so each share can be read
    // by itself.
    HBRUSH blue = CreateSolidBrush(kBlue);
    RECT area{0, 0, 100, 20};
    FillRect(deviceContext, &area, blue);
    DeleteObject(blue);

    struct Case {
        uint8_t alpha;
        int32_t x;
    };
    // The copies are 10 wide and start 20 apart, so none blends over another. 255 and 0 are the
    // ends of the range: fully the bitmap, and fully the background.
    const Case cases[] = {{190, 0}, {255, 20}, {0, 40}, {128, 60}};
    for (const Case& c : cases)
        red->blitBlended(*surface, CRectangle(c.x, 0, c.x + 10, 10), CPosition(), c.alpha);
    for (const Case& c : cases) {
        const COLORREF mixed = surfacePixel(*surface, c.x + 5, 5);
        // Alpha 190 should give red 190 and blue 255 - 190 = 65; the tolerance of 1 allows for
        // rounding in the blend.
        EXPECT_NEAR(GetRValue(mixed), 255 * c.alpha / 255.0, 1.0) << int(c.alpha);
        EXPECT_EQ(GetGValue(mixed), 0) << int(c.alpha);
        EXPECT_NEAR(GetBValue(mixed), 255 * (255 - c.alpha) / 255.0, 1.0) << int(c.alpha);
    }
    red->release();
}

TEST_F(BitmapTest, NewOffscreenSurfaceIsTheBackgroundColourEverywhere)
{
    COffscreenSurface* offscreen = new COffscreenSurface(nullptr, 10, 10, kBlueCColor);
    EXPECT_EQ(offscreen->getClip(), CRectangle(0, 0, 10, 10));
    EXPECT_EQ(offscreen->getDrawOffset(), CPosition(0, 0));
    EXPECT_EQ(offscreen->getScreenOrigin(), CPosition(0, 0));
    const std::vector<COLORREF> all = readPixels(offscreen->getDeviceContext(), CRectangle(0, 0, 10, 10));
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(std::count(all.begin(), all.end(), kBlue), 100);

    // Copied to the window in one step, at the destination's drawing offset.
    surface->setDrawOffset(CPosition(20, 30));
    // The offset takes the target to (20, 30)-(30, 40), so all 100 pixels read there must be blue
    // and column 19 must stay black.
    offscreen->blitTo(*surface, CRectangle(0, 0, 10, 10), CPosition(0, 0));
    surface->setDrawOffset(CPosition(0, 0));
    const std::vector<COLORREF> copied = pixels(CRectangle(20, 30, 30, 40));
    EXPECT_EQ(std::count(copied.begin(), copied.end(), kBlue), 100);
    EXPECT_EQ(surfacePixel(*surface, 19, 30), RGB(0, 0, 0));
    offscreen->release();
}

TEST_F(BitmapTest, OffscreenDrawingIntoABitmapChangesTheBitmap)
{
    CBitmap* canvas = new CBitmap(nullptr, 20, 20);
    ASSERT_TRUE(canvas->hasImage());
    EXPECT_EQ(canvas->resourceId(), 0u);
    // The last argument chooses what is drawn on: true draws into the canvas itself, false into a
    // copy of it, as further down.
    COffscreenSurface* into = new COffscreenSurface(*surface, canvas, true);
    EXPECT_EQ(into->getWidth(), 20);
    into->setBrushColour(kRedCColor);
    // Starting at -1 puts row 0 and column 0 inside the filled part, so both corners checked below
    // are covered.
    into->paintRect(CRectangle(-1, -1, 20, 20));
    // GDI allows a bitmap in only one device context at a time, so the surface gives up the canvas
    // before the canvas is drawn from.
    into->release();
    canvas->blit(*surface, CRectangle(0, 0, 20, 20));
    EXPECT_EQ(surfacePixel(*surface, 0, 0), kRed);
    EXPECT_EQ(surfacePixel(*surface, 19, 19), kRed);

    // Drawing into a copy leaves the bitmap as it was, and the copy starts as the bitmap.
    COffscreenSurface* copy = new COffscreenSurface(*surface, canvas, false);
    EXPECT_EQ(surfacePixel(*copy, 10, 10), kRed);
    copy->setBrushColour(kBlueCColor);
    copy->paintRect(CRectangle(-1, -1, 20, 20));
    EXPECT_EQ(surfacePixel(*copy, 10, 10), kBlue);
    copy->release();
    // A fresh spot is used, so the red cannot be left over from the first blit. Window pixel (50,
    // 10) is canvas pixel (10, 10), the one just seen blue in the copy.
    canvas->blit(*surface, CRectangle(40, 0, 60, 20));
    EXPECT_EQ(surfacePixel(*surface, 50, 10), kRed);
    canvas->release();

    // The canvas is already released, so with no bitmap given the size and the black come from the
    // surface's own defaults.
    COffscreenSurface* plain = new COffscreenSurface(*surface, nullptr, false);
    EXPECT_EQ(plain->getWidth(), 20);
    EXPECT_EQ(plain->getHeight(), 20);
    EXPECT_EQ(surfacePixel(*plain, 10, 10), RGB(0, 0, 0));
    plain->release();
}

TEST_F(BitmapTest, BlitFromTakesTheSourceOffsetButNotTheDestinations)
{
    COffscreenSurface* source = new COffscreenSurface(nullptr, 30, 30, kBlackCColor);
    source->setBrushColour(kRedCColor);
    source->paintRect(CRectangle(9, 9, 20, 20));
    // Set after painting, so the offset has no part in where the red square lies.
    source->setDrawOffset(CPosition(5, 5));
    surface->setDrawOffset(CPosition(100, 100));
    // Source rectangle (5, 5)-(15, 15) plus the source offset: (10, 10)-(20, 20), all red.
    surface->blitFrom(*source, CRectangle(5, 5, 15, 15), CPosition(40, 40));
    surface->setDrawOffset(CPosition(0, 0));
    // Had the source offset been ignored, the copy would start at (5, 5) and bring some of the
    // black border along, giving fewer than 100 red pixels.
    const std::vector<COLORREF> copied = pixels(CRectangle(40, 40, 50, 50));
    EXPECT_EQ(std::count(copied.begin(), copied.end(), kRed), 100);
    // If the destination's offset counted, the copy would have begun here, at 40 + 100 in both
    // directions.
    EXPECT_EQ(surfacePixel(*surface, 140, 140), RGB(0, 0, 0));
    source->release();
}
