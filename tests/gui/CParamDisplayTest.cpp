/*
 * Renders CParamDisplay controls in a test window and checks the result pixel by pixel. A test
 * places one or more displays, sets value, style or colours, calls refresh() and then reads pixels
 * back. Expected text is not stored as an image: a second display of equal size draws a known
 * string through writeExpected, and the two areas must match. Redraw flags are checked through
 * needsRedraw(), which refresh() is expected to leave clear.
 */
#include "tests/gui/GuiTestWindow.h"

#include "gui/CDrawSurface.h"
#include "gui/CParamDisplay.h"

#include <cstring>

namespace {

// kFill and kEdge repeat the colours makeDisplay sets, so change both places together. kInk is
// never set there: the tests count on white being the display's initial font colour.
constexpr COLORREF kFill = RGB(152, 152, 152);
constexpr COLORREF kEdge = RGB(0, 0, 200);
constexpr COLORREF kInk = RGB(255, 255, 255);

class ParamDisplayTest : public GuiWindowTest {
protected:
    // Passes no backdrop bitmap, so the display paints its own background and frame. Font,
    // justification and shadow colour keep their initial values, which several tests rely on.
    CParamDisplay* makeDisplay(const CRectangle& place, int32_t style, float value)
    {
        auto* display = add(new CParamDisplay(place, nullptr, style));
        display->setBackgroundColour(CColor(152, 152, 152, 255));
        display->setFrameColour(CColor(0, 0, 200, 255));
        display->assignValue(value);
        return display;
    }
    // Pixels of an area relative to its top-left corner, for comparing two places.
    std::vector<COLORREF> picture(const CRectangle& place) { return pixels(place); }
};

// Shared with writeExpected because the plain conversion gets no user data pointer. Set it before
// refresh(), since the text is fetched while drawing.
const char* gExpectedText = "";
void writeExpected(float, char* text)
{
    std::strcpy(text, gExpectedText);
}

TEST_F(ParamDisplayTest, WithoutConversionTheValueShowsWithTwoDecimals)
{
    const struct {
        float value;
        // 12.345f is stored as about 12.3450003, just above the halfway point, so it rounds up to
        // 12.35.
        const char* text;
    } cases[] = {{0.5f, "0.50"}, {12.345f, "12.35"}, {-1.0f, "-1.00"}};
    const CRectangle formatted(20, 20, 100, 40);
    const CRectangle reference(20, 60, 100, 80);
    CParamDisplay* shown = makeDisplay(formatted, 0, 0.0f);
    CParamDisplay* expected = makeDisplay(reference, 0, 0.0f);
    expected->setValueToText(&writeExpected);
    for (const auto& c : cases) {
        gExpectedText = c.text;
        shown->assignValue(c.value);
        // The reference display's own value never changes, only gExpectedText does, so it has to
        // be marked by hand or it would keep showing the previous case's text.
        expected->markForRedraw(true);
        refresh();
        EXPECT_EQ(picture(formatted), picture(reference)) << c.text;
        // Two blank displays would also compare equal; this makes sure text was really drawn.
        EXPECT_GT(countPixels(formatted, kInk), 10) << c.text;
    }
}

TEST_F(ParamDisplayTest, ConversionWithDataWinsOverThePlainOne)
{
    const CRectangle place(20, 20, 100, 40);
    const CRectangle reference(20, 60, 100, 80);
    CParamDisplay* display = makeDisplay(place, 0, 0.25f);
    display->setValueToText(&writeExpected);
    // The lambda captures nothing so that it can serve as a function pointer, and the counter
    // reaches it through the data pointer. Being static, the counter stays valid after the test
    // body returns.
    static int seen = 0;
    display->setValueToTextWithData(
        [](float value, char* text, void* data) {
            *static_cast<int*>(data) += 1;
            // 0.25 times 100 is exactly 25, so the cut to int loses nothing and the text is "25%".
            std::snprintf(text, 256, "%d%%", int(value * 100.0f));
        },
        &seen);
    gExpectedText = "25%";
    CParamDisplay* expected = makeDisplay(reference, 0, 0.0f);
    expected->setValueToText(&writeExpected);
    refresh();
    EXPECT_EQ(picture(place), picture(reference));
    EXPECT_GE(seen, 1);
}

TEST_F(ParamDisplayTest, JustificationPlacesTheText)
{
    const CRectangle left(20, 20, 140, 40);
    const CRectangle centre(20, 50, 140, 70);
    const CRectangle right(20, 80, 140, 100);
    makeDisplay(left, 0, 0.5f)->setJustification(kJustifyLeft);
    // No justification is set here, so this also checks that centring is the initial setting.
    makeDisplay(centre, 0, 0.5f);
    makeDisplay(right, 0, 0.5f)->setJustification(kJustifyRight);
    refresh();
    // Inside the outline's top row and left column (its other two edges fall outside).
    auto inkOf = [&](const CRectangle& place) {
        return inkBox(CRectangle(place.left + 1, place.top + 1, place.right, place.bottom), kFill);
    };
    const CRectangle leftInk = inkOf(left);
    const CRectangle centreInk = inkOf(centre);
    const CRectangle rightInk = inkOf(right);
    // Left-aligned text starts one pixel in from the left edge (plus the glyph's bearing).
    EXPECT_GE(leftInk.left - left.left, 1);
    EXPECT_LE(leftInk.left - left.left, 3);
    EXPECT_LE(right.right - rightInk.right, 3);
    // The bounds run from 20 to 140, so the ink's middle may lie between 78.5 and 81.5.
    EXPECT_NEAR((centreInk.left + centreInk.right) / 2.0, (centre.left + centre.right) / 2.0, 1.5);
    // Vertically centred in all three.
    EXPECT_NEAR((centreInk.top + centreInk.bottom) / 2.0, (centre.top + centre.bottom) / 2.0, 2.0);
    // Equal widths show that justification moves the text without clipping it.
    EXPECT_EQ(leftInk.extentX(), centreInk.extentX());
    EXPECT_EQ(rightInk.extentX(), centreInk.extentX());
}

TEST_F(ParamDisplayTest, ShadowIsTheTextInItsColourOnePixelRightAndDown)
{
    const CRectangle plain(20, 20, 100, 44);
    const CRectangle shadowed(20, 60, 100, 84);
    CParamDisplay* first = makeDisplay(plain, 0, 0.5f);
    CParamDisplay* second = makeDisplay(shadowed, kDisplayShadowText, 0.5f);
    // Both displays get the same shadow colour and font, leaving the style flag as the only
    // difference that may show in the pictures.
    for (CParamDisplay* display : {first, second}) {
        display->setShadowColour(CColor(0, 0, 0, 255));
        display->setFontIndex(2);
    }
    refresh();
    const std::vector<COLORREF> without = picture(plain);
    const std::vector<COLORREF> with = picture(shadowed);
    const int width = plain.extentX();
    int shadowPixels = 0;
    // Skipping the outermost pixels keeps the outline out of the comparison and keeps x - 1 and y
    // - 1 inside the picture.
    for (int y = 1; y < plain.extentY() - 1; ++y) {
        for (int x = 1; x < width - 1; ++x) {
            const size_t at = size_t(y * width + x);
            const bool text = without[at] == kInk;
            // Pixels are stored row by row, 80 to a row. For x = 5, y = 3 the index is 245, and
            // its upper-left neighbour is 2 * 80 + 4 = 164.
            const bool belowRightOfText = without[size_t((y - 1) * width + x - 1)] == kInk;
            if (text) {
                EXPECT_EQ(with[at], kInk) << x << "," << y; // the text itself stays on top
            } else if (belowRightOfText) {
                EXPECT_EQ(with[at], RGB(0, 0, 0)) << x << "," << y;
                ++shadowPixels;
            } else {
                EXPECT_EQ(with[at], without[at]) << x << "," << y;
            }
        }
    }
    // Guards against a pass in which the shadow branch was hardly ever reached.
    EXPECT_GT(shadowPixels, 20);
}

TEST_F(ParamDisplayTest, FlatFrameOutlinesAFilledBackground)
{
    const CRectangle place(40, 40, 80, 56);
    makeDisplay(place, kDisplayNoText, 0.5f);
    refresh();
    EXPECT_EQ(pixel(place.left, place.top + 8), kEdge);
    EXPECT_EQ(pixel(place.left + 20, place.top), kEdge);
    EXPECT_EQ(pixel(place.left + 1, place.top + 1), kFill);
    EXPECT_EQ(pixel(place.right - 1, place.bottom - 1), kFill);
    // Right and bottom edges of the outline lie outside the bounds, where the
    // frame's clip leaves them out.
    EXPECT_EQ(pixel(place.right, place.top + 8), kBackdrop);
    // With kDisplayNoText there are no glyphs, so an empty box means the whole interior is plain
    // fill.
    EXPECT_EQ(inkBox(CRectangle(place.left + 1, place.top + 1, place.right, place.bottom), kFill), CRectangle());
}

TEST_F(ParamDisplayTest, WithoutFlatFrameTheFillLeavesTheTopRowAndLeftColumn)
{
    const CRectangle place(40, 40, 80, 56);
    makeDisplay(place, kDisplayNoText | kDisplayNoFlatFrame, 0.5f);
    refresh();
    // The fill starts one pixel in whether or not a frame is drawn, so column 40 and row 40 still
    // show the window behind.
    EXPECT_EQ(pixel(place.left, place.top + 8), kBackdrop);
    EXPECT_EQ(pixel(place.left + 20, place.top), kBackdrop);
    EXPECT_EQ(pixel(place.left + 1, place.top + 1), kFill);
}

TEST_F(ParamDisplayTest, SunkenAndRaisedFramesSwapTheirEdgeColours)
{
    const CRectangle sunken(40, 40, 80, 56);
    const CRectangle raised(40, 70, 80, 86);
    makeDisplay(sunken, kDisplayNoText | kDisplaySunkenFrame, 0.5f);
    makeDisplay(raised, kDisplayNoText | kDisplayRaisedFrame, 0.5f);
    refresh();
    // Top and left edges: the background colour when sunken, the frame colour when raised.
    EXPECT_EQ(pixel(sunken.left, sunken.top + 8), kFill);
    EXPECT_EQ(pixel(sunken.left + 20, sunken.top), kFill);
    EXPECT_EQ(pixel(raised.left, raised.top + 8), kEdge);
    EXPECT_EQ(pixel(raised.left + 20, raised.top), kEdge);
    // No flat outline: the right column inside the bounds is fill in both.
    EXPECT_EQ(pixel(sunken.right - 1, sunken.top + 8), kFill);
    EXPECT_EQ(pixel(raised.right - 1, raised.top + 8), kFill);
}

TEST_F(ParamDisplayTest, NoDrawingStyleDrawsNothingAndStartsClean)
{
    const CRectangle place(40, 40, 80, 56);
    // Built directly, not through makeDisplay, so the first check sees the flag as the constructor
    // left it, before any setter or add() runs.
    auto* display = new CParamDisplay(place, nullptr, kDisplayNoDrawing);
    EXPECT_FALSE(display->needsRedraw());
    add(display);
    display->assignValue(0.7f);
    refresh();
    EXPECT_EQ(countPixels(place, kBackdrop), place.extentX() * place.extentY());
    EXPECT_FALSE(display->needsRedraw());
}

TEST_F(ParamDisplayTest, SeeThroughDisplayWithoutBackdropDrawsOnlyItsText)
{
    const CRectangle place(40, 40, 100, 60);
    CParamDisplay* display = makeDisplay(place, 0, 0.5f);
    display->setSeeThrough(true);
    refresh();
    const int ink = countPixels(place, kInk);
    EXPECT_GT(ink, 10);
    // The area has 60 * 20 = 1200 pixels, and each must be backdrop or pure ink. One pixel of
    // fill, frame or blended colour would break the sum.
    EXPECT_EQ(countPixels(place, kBackdrop) + ink, place.extentX() * place.extentY());
}

TEST_F(ParamDisplayTest, BackdropIsDrawnFromTheBackdropShift)
{
    // Left half one colour, right half another.
    CBitmap* backdrop = makeBitmap(80, 20, [](HDC dc) {
        HBRUSH first = CreateSolidBrush(RGB(200, 0, 0));
        HBRUSH second = CreateSolidBrush(RGB(0, 200, 0));
        // FillRect leaves out the right and bottom edges, so the halves cover columns 0 to 39 and
        // 40 to 79 without overlap.
        RECT left{0, 0, 40, 20};
        RECT right{40, 0, 80, 20};
        FillRect(dc, &left, first);
        FillRect(dc, &right, second);
        DeleteObject(first);
        DeleteObject(second);
    });
    const CRectangle place(40, 40, 80, 60);
    auto* display = add(new CParamDisplay(place, backdrop, kDisplayNoText));
    refresh();
    EXPECT_EQ(pixel(place.left + 20, place.top + 10), RGB(200, 0, 0));
    // The display is 40 wide and the bitmap 80, so one half shows at a time. With this shift, the
    // display's column 20 reads bitmap column 60, in the second half.
    display->setBackdropShift(CPosition(40, 0));
    display->markForRedraw(true);
    refresh();
    EXPECT_EQ(pixel(place.left + 20, place.top + 10), RGB(0, 200, 0));
    EXPECT_EQ(pixel(place.left, place.top), RGB(0, 200, 0)); // no frame over a bitmap
}

TEST_F(ParamDisplayTest, SettersMarkDirtyOnlyWhenTheyChangeSomething)
{
    CParamDisplay* display = makeDisplay(CRectangle(40, 40, 80, 56), 0, 0.5f);
    refresh();
    ASSERT_FALSE(display->needsRedraw());
    // These four calls repeat the values the display already has, so they also pin down its
    // initial font colour, justification, font index and text mode.
    display->setFontColour(kWhiteCColor);
    display->setJustification(kJustifyCentre);
    display->setFontIndex(3);
    display->setTransparentText(false);
    EXPECT_FALSE(display->needsRedraw());
    display->setFontColour(kYellowCColor);
    EXPECT_TRUE(display->needsRedraw());
    // Clears the flag again, so that the next check can only be met by assignStyle.
    refresh();
    display->assignStyle(kDisplayShadowText);
    EXPECT_TRUE(display->needsRedraw());
}

} // namespace
