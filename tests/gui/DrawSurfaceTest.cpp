// Drawing through CDrawSurface into a real window's device context, read back as pixels.

#include "gui/CDrawSurface.h"
#include "gui/MouseButtons.h"
#include "gui/SystemClock.h"
#include "tests/gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Checks a drawing surface by setting its state, drawing into a small black window and comparing
// pixels, GDI state or the surface's own getters with exact expectations. The fixture builds a new
// window and surface for each test, so colours, offset, clip and font do not carry over between
// its tests. Shapes are given in the caller's coordinates, while pixel() and readPixels() look at
// device coordinates, so tests that set an offset expect shifted positions. The later tests turn
// to a surface without a device context, then to the cursor, the mouse buttons and the message
// queue.
constexpr COLORREF kBackground = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// The window is a member and so outlives TearDown: the surface is released while the window it
// draws into still exists.
class DrawSurfaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Black first, so that whatever a test does not draw compares equal to kBackground.
        host.fill(kBackground);
        surface = new CDrawSurface(nullptr, nullptr, host.handle());
    }
    // The surface is given up through release(), not delete.
    void TearDown() override { surface->release(); }

    COLORREF pixel(int32_t x, int32_t y) { return surfacePixel(*surface, x, y); }

    // Columns of the area that hold any pixel other than the background.
    std::pair<int32_t, int32_t> inkColumns(const CRectangle& area, COLORREF background = kBackground)
    {
        // The pixels come row by row, extentX() to a row, which is what the index y * extentX() +
        // x below relies on.
        const std::vector<COLORREF> pixels = readPixels(surface->getDeviceContext(), area);
        // -1 stands for "no ink yet" and survives to the result when the whole area is background,
        // so a caller can tell an empty area from ink in column 0.
        int32_t first = -1;
        int32_t last = -1;
        for (int32_t y = 0; y < area.extentY(); ++y)
            for (int32_t x = 0; x < area.extentX(); ++x)
                if (pixels[size_t(y * area.extentX() + x)] != background) {
                    if (first < 0 || x < first)
                        first = x;
                    if (x > last)
                        last = x;
                }
        // Columns count from the area's left edge and rows are dropped, so text printed in
        // different bands of the window can be compared directly.
        return {first, last};
    }

    // GetObject gives back the attributes the font was created with, not those of the face GDI
    // picked for it, so the expectations hold whatever fonts are installed.
    LOGFONTA selectedFont()
    {
        LOGFONTA font{};
        GetObjectA(GetCurrentObject(surface->getDeviceContext(), OBJ_FONT), sizeof(font), &font);
        return font;
    }

    // The counterpart of selectedFont(): GetTextFace names the face GDI actually realised in the
    // device context.
    std::string selectedFace()
    {
        char face[LF_FACESIZE] = {};
        GetTextFaceA(surface->getDeviceContext(), LF_FACESIZE, face);
        return face;
    }

    TestHostWindow host{300, 200};
    CDrawSurface* surface = nullptr;
};

}

TEST_F(DrawSurfaceTest, StartsWithTheDocumentedState)
{
    EXPECT_EQ(surface->getTextColour(), kWhiteCColor);
    EXPECT_EQ(surface->getPenColour(), kWhiteCColor);
    EXPECT_EQ(surface->getBrushColour(), kBlackCColor);
    EXPECT_EQ(surface->getPenWidth(), 1);
    EXPECT_EQ(surface->getPenStyle(), kLineSolid);
    EXPECT_EQ(surface->getRasterMode(), kDrawModeCopy);
    EXPECT_EQ(surface->getDrawOffset(), CPosition(0, 0));
    // The initial clip is a fixed square, larger than the 300 by 200 window and not derived from
    // it.
    EXPECT_EQ(surface->getClip(), CRectangle(0, 0, 1000, 1000));
    RECT windowRect;
    GetWindowRect(host.handle(), &windowRect);
    EXPECT_EQ(surface->getScreenOrigin(), CPosition(windowRect.left, windowRect.top));
    EXPECT_NE(surface->getDeviceContext(), nullptr);
    EXPECT_EQ(GetBkMode(surface->getDeviceContext()), TRANSPARENT);
}

// With (0, 0, 10, 10) the fill covers 1 to 9 both ways, 81 pixels. It fits exactly inside the
// outline that outlineRect draws for the same rectangle.
TEST_F(DrawSurfaceTest, PaintRectLeavesTheLeftColumnAndTopRowOut)
{
    surface->setBrushColour(kRedCColor);
    surface->paintRect(CRectangle(0, 0, 10, 10));
    // Running to 11 also looks one pixel past the right and bottom coordinates, where an oversized
    // fill would show.
    for (int32_t y = 0; y <= 11; ++y)
        for (int32_t x = 0; x <= 11; ++x) {
            const bool inside = x >= 1 && x <= 9 && y >= 1 && y <= 9;
            EXPECT_EQ(pixel(x, y), inside ? kRed : kBackground) << x << "," << y;
        }
}

TEST_F(DrawSurfaceTest, OutlineRectCoversTheRightAndBottomCoordinates)
{
    surface->setPenColour(kGreenCColor);
    surface->outlineRect(CRectangle(0, 0, 10, 10));
    for (int32_t y = 0; y <= 11; ++y)
        for (int32_t x = 0; x <= 11; ++x) {
            // The two upper limits matter at the corners of the scan: (11, 0) has y == 0 but lies
            // beyond the outline's right end.
            const bool onOutline = (x == 0 || x == 10 || y == 0 || y == 10) && x <= 10 && y <= 10;
            EXPECT_EQ(pixel(x, y), onOutline ? kGreen : kBackground) << x << "," << y;
        }
}

TEST_F(DrawSurfaceTest, DrawingOffsetMovesEveryCoordinate)
{
    // An offset of (50, 40) moves the fill's 1 to 9 to columns 51 to 59 and rows 41 to 49, and the
    // single pixel from (20, 0) to (70, 40).
    surface->setDrawOffset(CPosition(50, 40));
    surface->setBrushColour(kRedCColor);
    surface->paintRect(CRectangle(0, 0, 10, 10));
    surface->setPixel(CPosition(20, 0), kGreenCColor);
    EXPECT_EQ(pixel(51, 41), kRed);
    EXPECT_EQ(pixel(59, 49), kRed);
    EXPECT_EQ(pixel(5, 5), kBackground);
    EXPECT_EQ(pixel(70, 40), kGreen);
    // getPixel applies the offset as well, so it finds the pixel under the coordinates it was set
    // with; the colour comes back with full alpha.
    EXPECT_EQ(surface->getPixel(CPosition(20, 0)), CColor(0, 255, 0, 255));
}

TEST_F(DrawSurfaceTest, ClipIsKeptInDeviceCoordinatesAndReadBackInTheCallers)
{
    surface->setDrawOffset(CPosition(10, 20));
    const CRectangle clip(5, 5, 25, 15);
    surface->setClip(clip);
    EXPECT_EQ(surface->getClip(), clip);
    surface->setBrushColour(kRedCColor);
    // Larger than the clip on all four sides, so the edges checked below come from the clip and
    // not from the rectangle.
    surface->paintRect(CRectangle(0, 0, 100, 100));
    // Device clip is (15, 25) to (35, 35).
    EXPECT_EQ(pixel(15, 25), kRed);
    EXPECT_EQ(pixel(34, 34), kRed);
    // The clip's right and bottom are exclusive: 34 is painted, 35 is not.
    EXPECT_EQ(pixel(35, 30), kBackground);
    EXPECT_EQ(pixel(20, 35), kBackground);
    EXPECT_EQ(pixel(14, 30), kBackground);

    // Changing the offset leaves the clip where it is on the device. Only its reading changes: (5,
    // 5, 25, 15) under offset (10, 20) reads (15, 25, 35, 35) under offset zero.
    surface->setDrawOffset(CPosition(0, 0));
    EXPECT_EQ(surface->getClip(), CRectangle(15, 25, 35, 35));
    surface->clearClip();
    EXPECT_EQ(surface->getClip(), CRectangle(0, 0, 1000, 1000));
    // Lies outside the old clip, so red here shows that the device context's clip was lifted too
    // and not just the stored rectangle.
    surface->paintRect(CRectangle(100, 100, 110, 110));
    EXPECT_EQ(pixel(105, 105), kRed);
}

TEST_F(DrawSurfaceTest, StandardFontsResolveByIndexSizeAndStyle)
{
    // The first three fields are the arguments to selectFont, the rest what the resulting font
    // must report.
    struct Case {
        int32_t index;
        int32_t size;
        int32_t style;
        int32_t height;
        int32_t weight;
        bool italic;
        bool underline;
        const char* face;
    };
    // Size 0 picks the index's own size, and a given size replaces it, as 20 does for index 3. In
    // the style, 1 is bold, 2 italic and 4 underline.
    const Case cases[] = {
        {9, 0, 0, -12, FW_BOLD, false, false, "Arial"}, // outside the table: index 0
        {-1, 0, 0, -12, FW_BOLD, false, false, "Arial"},
        {0, 0, 0, -12, FW_BOLD, false, false, "Arial"}, // index 0 is bold whatever the style
        {3, 20, 4, -20, FW_NORMAL, false, true, "Arial"},
        {1, 0, 1, -18, FW_BOLD, false, false, "Arial"},
        {2, 0, 2, -14, FW_NORMAL, true, false, "Arial"},
        {4, 0, 0, -11, FW_NORMAL, false, false, "Arial"},
        {5, 0, 0, -10, FW_NORMAL, false, false, "Arial"},
        {6, 0, 0, -9, FW_NORMAL, false, false, "Arial"},
        {7, 0, 0, -13, FW_NORMAL, false, false, "Symbol"},
    };
    for (const Case& c : cases) {
        surface->selectFont(c.index, c.size, c.style);
        const LOGFONTA font = selectedFont();
        // A negative lfHeight asks GDI for a character height rather than a cell height;
        // getFontSize() gives the same number without the sign.
        EXPECT_EQ(font.lfHeight, c.height) << c.index;
        EXPECT_EQ(font.lfWeight, c.weight) << c.index;
        EXPECT_EQ(font.lfItalic != 0, c.italic) << c.index;
        EXPECT_EQ(font.lfUnderline != 0, c.underline) << c.index;
        EXPECT_STREQ(font.lfFaceName, c.face) << c.index;
        EXPECT_EQ(font.lfCharSet, ANSI_CHARSET) << c.index;
        const BYTE pitchAndFamily = c.index == 7 ? (FF_DECORATIVE | DEFAULT_PITCH) : (FF_SWISS | VARIABLE_PITCH);
        EXPECT_EQ(font.lfPitchAndFamily, pitchAndFamily) << c.index;
        EXPECT_EQ(surface->getFontSize(), -c.height) << c.index;
        // An index outside 0 to 7 is not remembered: after 9 or -1 the surface reports 0, the font
        // it really selected.
        EXPECT_EQ(surface->getFontIndex(), c.index < 0 || c.index > 7 ? 0 : c.index);
    }
    // The face really resolves: to Arial, or where Arial itself is missing to its
    // metric-compatible stand-in; and the sizes reach the glyphs.
    surface->selectFont(3, 0, 0);
    const std::string face = selectedFace();
    EXPECT_TRUE(face == "Arial" || face == "Liberation Sans") << face;
    const int32_t width12 = surface->measureText("Reverb Time");
    surface->selectFont(1, 0, 0);
    // Index 1 is 18 high, so its text should be about half as wide again. The threshold is a
    // looser 14/12, as hinting keeps widths from scaling exactly: a width of 60 must grow past 70,
    // not reach 90.
    EXPECT_GT(surface->measureText("Reverb Time"), width12 * 14 / 12);
}

TEST_F(DrawSurfaceTest, RasterModeChangesOnlyWhenTheModeChanges)
{
    HDC deviceContext = surface->getDeviceContext();
    surface->setRasterMode(kDrawModeMerge);
    EXPECT_EQ(GetROP2(deviceContext), R2_MERGEPEN);
    // Changed behind the surface's back: setting the same mode again makes no call.
    SetROP2(deviceContext, R2_BLACK);
    surface->setRasterMode(kDrawModeMerge);
    EXPECT_EQ(GetROP2(deviceContext), R2_BLACK);
    surface->setRasterMode(kDrawModeInvert);
    EXPECT_EQ(GetROP2(deviceContext), R2_NOTXORPEN);
    // An unknown mode draws as a plain copy, yet the getter still returns the number that was set.
    surface->setRasterMode(5);
    EXPECT_EQ(GetROP2(deviceContext), R2_COPYPEN);
    EXPECT_EQ(surface->getRasterMode(), 5);
}

TEST_F(DrawSurfaceTest, LeftJustifiedTextStartsOnePixelIn)
{
    surface->selectFont(2);
    surface->setTextColour(kWhiteCColor);
    const CRectangle left(0, 0, 120, 20);
    surface->printText("IIII", left, false, kJustifyLeft);
    const auto justifiedLeft = inkColumns(CRectangle(0, 0, 120, 20));

    // The same text drawn straight with GDI from one pixel further right.
    RECT reference{1, 30, 120, 50};
    // Uses the font, text colour and background mode the surface has left in the device context.
    // The band is 20 high like the first one, so only the horizontal start is in question.
    DrawTextA(surface->getDeviceContext(), "IIII", -1, &reference, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    const auto referenceColumns = inkColumns(CRectangle(0, 30, 120, 50));
    EXPECT_EQ(justifiedLeft, referenceColumns);
    // Also rules out two empty bands, which would compare equal at -1.
    EXPECT_GE(justifiedLeft.first, 1);

    // Any justification other than 1 and 2 is left.
    surface->printText("IIII", CRectangle(0, 60, 120, 80), false, 7);
    EXPECT_EQ(inkColumns(CRectangle(0, 60, 120, 80)), justifiedLeft);
}

TEST_F(DrawSurfaceTest, CentredAndRightJustifiedTextSitWhereTheyShould)
{
    surface->selectFont(2);
    const int32_t width = surface->measureText("WW");
    // Without a usable width the position checks below would mean nothing, so the test stops here.
    ASSERT_GT(width, 4);
    surface->printText("WW", CRectangle(0, 0, 200, 20), false, kJustifyRight);
    const auto right = inkColumns(CRectangle(0, 0, 200, 20));
    // The last inked column must be 197, 198 or 199; the slack allows for the blank margin at a
    // glyph's right side.
    EXPECT_GE(right.second, 200 - 3);
    EXPECT_LE(right.second, 199);
    surface->printText("WW", CRectangle(0, 30, 200, 50), false, kJustifyCentre);
    const auto centred = inkColumns(CRectangle(0, 30, 200, 50));
    // The middle of the ink may miss 100 by up to 3, for side bearings and the rounding of the
    // halves.
    EXPECT_NEAR((centred.first + centred.second) / 2, 100, 3);
}

TEST_F(DrawSurfaceTest, AmpersandIsPrintedNotTakenAsAMnemonic)
{
    surface->selectFont(2);
    surface->printText("&&", CRectangle(0, 0, 200, 20), false, kJustifyLeft);
    const auto two = inkColumns(CRectangle(0, 0, 200, 20));
    surface->printText("&", CRectangle(0, 30, 200, 50), false, kJustifyLeft);
    const auto one = inkColumns(CRectangle(0, 30, 200, 50));
    // A second glyph adds a full advance to the span. If one ampersand spans 8 columns, two must
    // span more than 12.
    EXPECT_GT(two.second - two.first, (one.second - one.first) * 3 / 2);
}

TEST_F(DrawSurfaceTest, OpaqueTextPaintsTheFillColourBehindIt)
{
    surface->selectFont(2);
    // The brush colour doubles as the background of opaque text; blue occurs nowhere else in the
    // window, so counting it isolates that background.
    surface->setBrushColour(kBlueCColor);
    surface->printText("Mix", CRectangle(0, 0, 100, 20), true, kJustifyLeft);
    const std::vector<COLORREF> opaquePixels = readPixels(surface->getDeviceContext(), CRectangle(0, 0, 100, 20));
    surface->printText("Mix", CRectangle(0, 30, 100, 50), false, kJustifyLeft);
    const std::vector<COLORREF> clearPixels = readPixels(surface->getDeviceContext(), CRectangle(0, 30, 100, 50));
    auto countBlue = [](const std::vector<COLORREF>& pixels) {
        return std::count(pixels.begin(), pixels.end(), RGB(0, 0, 255));
    };
    EXPECT_GT(countBlue(opaquePixels), 20);
    EXPECT_EQ(countBlue(clearPixels), 0);
    // The background mode is transparent again afterwards.
    EXPECT_EQ(GetBkMode(surface->getDeviceContext()), TRANSPARENT);
}

TEST_F(DrawSurfaceTest, NoTextDrawsNothingAndMeasuresZero)
{
    surface->printText(nullptr, CRectangle(0, 0, 100, 20), true, kJustifyLeft);
    // -1 is the answer of inkColumns for an area without ink.
    EXPECT_EQ(inkColumns(CRectangle(0, 0, 100, 20)).first, -1);
    EXPECT_EQ(surface->measureText(""), 0);
    surface->selectFont(3);
    // Holds because the face is proportional; equal widths would mean the measurement ignores the
    // glyphs.
    EXPECT_GT(surface->measureText("WWW"), surface->measureText("iii"));
}

TEST_F(DrawSurfaceTest, ArcFromAnglesRunsCounterClockwiseFromTheRightEdge)
{
    // The centre is (50, 25) and the half extents are 50 and 25. So 0 degrees gives x = 50 + 50 =
    // 100 and 180 degrees x = 50 - 50 = 0, and as y grows downwards, 90 degrees gives y = 25 - 25
    // = 0.
    const CRectangle box(0, 0, 100, 50);
    EXPECT_EQ(CDrawSurface::arcEndPoint(box, 0.0f), CPosition(100, 25));
    EXPECT_EQ(CDrawSurface::arcEndPoint(box, 180.0f), CPosition(0, 25));
    // In single precision cos(90 degrees) is a hair below 0, and truncation takes the
    // point one pixel left of the middle.
    EXPECT_EQ(CDrawSurface::arcEndPoint(box, 90.0f), CPosition(49, 0));

    surface->setPenColour(kGreenCColor);
    // Moves the box to (10, 10) to (110, 60) on the device, which puts its top middle at (60, 10)
    // and its bottom middle at (60, 60).
    surface->setDrawOffset(CPosition(10, 10));
    surface->strokeArc(box, 0.0f, 180.0f);
    // The upper half only: the top middle is drawn, the bottom middle is not.
    EXPECT_EQ(pixel(60, 10), kGreen);
    EXPECT_EQ(pixel(60, 60), kBackground);
    const std::vector<COLORREF> fromAngles = readPixels(surface->getDeviceContext(), CRectangle(0, 0, 120, 70));

    // Wipes the first arc, or its pixels would hide a difference in the second. The offset stays
    // in force for both.
    host.fill(kBackground);
    // These are the points arcEndPoint gives for 0 and 180 degrees, so both overloads must produce
    // the same picture.
    surface->strokeArc(box, CPosition(100, 25), CPosition(0, 25));
    EXPECT_EQ(readPixels(surface->getDeviceContext(), CRectangle(0, 0, 120, 70)), fromAngles);
}

TEST_F(DrawSurfaceTest, OutlineEllipseIsClosedAndPaintEllipseHasNoOutline)
{
    surface->setPenColour(kGreenCColor);
    surface->outlineEllipse(CRectangle(0, 0, 40, 20));
    EXPECT_EQ(pixel(20, 0), kGreen);
    // As with outlineRect, the right and bottom coordinates belong to the outline.
    EXPECT_EQ(pixel(20, 20), kGreen);
    EXPECT_EQ(pixel(0, 10), kGreen);
    EXPECT_EQ(pixel(40, 10), kGreen);
    EXPECT_EQ(pixel(20, 10), kBackground);

    surface->setBrushColour(kRedCColor);
    surface->paintEllipse(CRectangle(100, 0, 140, 20));
    EXPECT_EQ(pixel(120, 10), kRed);
    // The pen is still green, so a green pixel here would be an outline. The area starts at 95,
    // clear of the first ellipse, which ends at 40.
    const std::vector<COLORREF> pixels = readPixels(surface->getDeviceContext(), CRectangle(95, 0, 145, 25));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kGreen), 0);
}

TEST_F(DrawSurfaceTest, PolylinesAndPolygonsOfManyPointsDrawLikeFewPoints)
{
    // 40 points take the heap path; 4 points the stack path. Both trace the same square.
    std::vector<CPosition> many;
    // Each loop walks one side in steps of 4 and stops short of the next corner, which the
    // following loop adds: this one ends at x = 46 and the next begins at (50, 10). No point is
    // doubled.
    for (int32_t i = 0; i < 10; ++i)
        many.push_back(CPosition(10 + i * 4, 10));
    for (int32_t i = 0; i < 10; ++i)
        many.push_back(CPosition(50, 10 + i * 4));
    for (int32_t i = 0; i < 10; ++i)
        many.push_back(CPosition(50 - i * 4, 50));
    for (int32_t i = 0; i < 10; ++i)
        many.push_back(CPosition(10, 50 - i * 4));
    ASSERT_EQ(many.size(), 40u);
    const CPosition few[] = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};

    surface->setBrushColour(kRedCColor);
    surface->setPenColour(kGreenCColor);
    surface->paintPolygon(many.data(), int32_t(many.size()));
    const std::vector<COLORREF> manyFilled = readPixels(surface->getDeviceContext(), CRectangle(0, 0, 60, 60));
    EXPECT_EQ(pixel(30, 30), kRed);
    EXPECT_EQ(std::count(manyFilled.begin(), manyFilled.end(), kGreen), 0);
    host.fill(kBackground);
    surface->paintPolygon(few, 4);
    EXPECT_EQ(readPixels(surface->getDeviceContext(), CRectangle(0, 0, 60, 60)), manyFilled);

    host.fill(kBackground);
    // A polyline does not close itself, unlike the polygon above, so the start is repeated as a
    // 41st point.
    many.push_back(CPosition(10, 10));
    surface->strokePolyline(many.data(), int32_t(many.size()));
    const std::vector<COLORREF> manyLines = readPixels(surface->getDeviceContext(), CRectangle(0, 0, 60, 60));
    EXPECT_EQ(pixel(30, 10), kGreen);
    EXPECT_EQ(pixel(30, 30), kBackground);
    host.fill(kBackground);
    // The same square drawn line by line through the current pen position, the last line returning
    // to the start, must match the polyline pixel for pixel.
    surface->movePenTo(CPosition(10, 10));
    for (const CPosition& corner : {CPosition(50, 10), CPosition(50, 50), CPosition(10, 50), CPosition(10, 10)})
        surface->drawLineTo(corner);
    EXPECT_EQ(readPixels(surface->getDeviceContext(), CRectangle(0, 0, 60, 60)), manyLines);
}

TEST_F(DrawSurfaceTest, PenWidthAndDottedStyleReachTheLines)
{
    surface->setPenColour(kGreenCColor);
    surface->setPenWidth(5);
    surface->movePenTo(CPosition(10, 20));
    surface->drawLineTo(CPosition(100, 20));
    // Five pixels centred on y = 20 cover rows 18 to 22; these are the two outermost.
    EXPECT_EQ(pixel(50, 18), kGreen);
    EXPECT_EQ(pixel(50, 22), kGreen);

    // Back to one pixel first, as GDI's simple pens show a dotted style only at that width.
    surface->setPenWidth(1);
    surface->setPenStyle(kLineDotted);
    surface->movePenTo(CPosition(10, 60));
    surface->drawLineTo(CPosition(100, 60));
    const std::vector<COLORREF> row = readPixels(surface->getDeviceContext(), CRectangle(10, 60, 100, 61));
    const auto lit = std::count(row.begin(), row.end(), kGreen);
    // Of the 90 pixels in the row, more than 20 lit means a line was drawn, and fewer than 80
    // means it has gaps.
    EXPECT_GT(lit, 20);
    EXPECT_LT(lit, 80);
}

TEST_F(DrawSurfaceTest, FloodFillsTheAreaOfTheColourFoundAtThePoint)
{
    surface->setPenColour(kGreenCColor);
    surface->outlineRect(CRectangle(10, 10, 40, 40));
    surface->setBrushColour(kRedCColor);
    surface->paintFlood(CPosition(20, 20));
    // The opposite inner corners, (11, 11) and (39, 39), show that the fill reaches right up to
    // the outline. The pixel at (5, 5) has the same starting colour but is cut off by the outline,
    // so it stays black.
    EXPECT_EQ(pixel(11, 11), kRed);
    EXPECT_EQ(pixel(39, 39), kRed);
    EXPECT_EQ(pixel(10, 20), kGreen);
    EXPECT_EQ(pixel(5, 5), kBackground);
}

TEST_F(DrawSurfaceTest, PieIsFilledWithoutOutline)
{
    surface->setPenColour(kGreenCColor);
    surface->setBrushColour(kRedCColor);
    // From the right edge counter-clockwise to the top: the upper right quarter.
    surface->paintPie(CRectangle(0, 0, 40, 40), CPosition(40, 20), CPosition(20, 0));
    // Both probes lie about 11 pixels from the centre (20, 20), well within the radius of 20, so
    // the angle alone decides which is filled.
    EXPECT_EQ(pixel(28, 12), kRed);
    EXPECT_EQ(pixel(12, 28), kBackground);
    const std::vector<COLORREF> pixels = readPixels(surface->getDeviceContext(), CRectangle(0, 0, 45, 45));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kGreen), 0);
}

// With neither a context nor a window there is nothing to draw on. The drawing calls must simply
// return, while clip and colours are still kept in the object and text measures 0.
TEST(DrawSurfaceWithoutDeviceContext, AcceptsEveryOperation)
{
    CDrawSurface* surface = new CDrawSurface(nullptr, nullptr, nullptr);
    EXPECT_EQ(surface->getDeviceContext(), nullptr);
    const CPosition points[] = {{0, 0}, {5, 5}, {0, 5}};
    surface->setBrushColour(kRedCColor);
    surface->setPenColour(kGreenCColor);
    surface->selectFont(1);
    surface->paintRect(CRectangle(0, 0, 10, 10));
    surface->outlineRect(CRectangle(0, 0, 10, 10));
    surface->strokePolyline(points, 3);
    surface->paintPolygon(points, 3);
    surface->strokeArc(CRectangle(0, 0, 10, 10), 0.0f, 90.0f);
    surface->printText("text", CRectangle(0, 0, 10, 10));
    surface->setClip(CRectangle(1, 1, 2, 2));
    EXPECT_EQ(surface->getClip(), CRectangle(1, 1, 2, 2));
    EXPECT_EQ(surface->measureText("text"), 0);
    EXPECT_EQ(surface->getBrushColour(), kRedCColor);
    surface->release();
}

TEST_F(DrawSurfaceTest, CursorPositionIsRelativeToTheScreenOrigin)
{
    RECT windowRect;
    GetWindowRect(host.handle(), &windowRect);
    moveCursorTo(windowRect.left + 37, windowRect.top + 23);
    CPosition where;
    surface->cursorPosition(where);
    EXPECT_EQ(where, CPosition(37, 23));
    // Shifting the origin by (7, 3) lowers the reported position by as much: (37, 23) becomes (30,
    // 20) with the cursor unmoved.
    surface->setScreenOrigin(CPosition(windowRect.left + 7, windowRect.top + 3));
    surface->cursorPosition(where);
    EXPECT_EQ(where, CPosition(30, 20));
}

TEST_F(DrawSurfaceTest, ReadButtonsSeesTheRealLeftButton)
{
    RECT windowRect;
    GetWindowRect(host.handle(), &windowRect);
    // The press is real input and goes to whatever is under the cursor, so the cursor is put over
    // the test's own window first.
    moveCursorTo(windowRect.left + 20, windowRect.top + 20);
    pressLeftButton();
    const int32_t held = CDrawSurface::readButtons();
    // Released before anything is checked, so the button does not stay down on the desktop longer
    // than the reading needs.
    releaseLeftButton();
    pumpPendingMessages();
    const int32_t released = CDrawSurface::readButtons();
    // The mask limits the comparison to the three buttons, leaving other bits of the result out of
    // it.
    EXPECT_EQ(held & (kButtonLeft | kButtonRight | kButtonMiddle), kButtonLeft);
    EXPECT_EQ(released & kButtonLeft, 0);
}

TEST_F(DrawSurfaceTest, SecondClickIsTakenFromTheQueueBeforeTheDeadline)
{
    RECT windowRect;
    GetWindowRect(host.handle(), &windowRect);
    moveCursorTo(windowRect.left + 50, windowRect.top + 50);
    // Empties the queue of what moving the cursor caused, so the posted click is the one that gets
    // found.
    pumpPendingMessages();
    PostMessageA(host.handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
    EXPECT_TRUE(surface->awaitSecondClick());
    MSG left;
    // PM_NOREMOVE looks without taking, and the null window covers the windows of this thread.
    EXPECT_FALSE(PeekMessageA(&left, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE)) << "the click is consumed";

    // A clock already past the double-click deadline answers at once.
    SystemClock::tickCount = [] { return uint32_t(GetMessageTime()) + GetDoubleClickTime() + 1u; };
    // A click is waiting again, so the false below comes from the passed deadline and not from an
    // empty queue.
    PostMessageA(host.handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
    EXPECT_FALSE(surface->awaitSecondClick());
    // The clock hook is static and would otherwise stay in place for the tests that follow.
    SystemClock::useSystem();
    pumpPendingMessages();
}
