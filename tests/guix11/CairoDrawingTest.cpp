// Drawing through CDrawSurface on the X11 backend's cairo images, read back as pixels: the
// edge rules the views' arithmetic relies on, exact bitmap copies, and the font selection.

#include "gui/CBitmap.h"
#include "gui/COffscreenSurface.h"
#include "gui/StandardFonts.h"
#include "gui/x11/CairoDevice.h"
#include "gui/x11/X11Platform.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Expected values for pixels read back. They carry full alpha because they are compared whole with
// what getPixel returns, so a pixel with the right shade but another alpha would not match.
constexpr CColor kRed(255, 0, 0, 255);
constexpr CColor kGreen(0, 255, 0, 255);
constexpr CColor kBlack(0, 0, 0, 255);

// Gives each test a surface of its own with a known background, so that any pixel that isn't black
// was drawn by the test. The default 40 by 40 is the area the primitive test scans, so the two
// sizes must change together.
CReference<COffscreenSurface> blackSurface(int32_t width = 40, int32_t height = 40)
{
    return CReference<COffscreenSurface>::adopt(new COffscreenSurface(nullptr, width, height, kBlackCColor));
}

// One drawing and the exact set of pixels it must ink. The predicate is asked about every pixel of
// the surface, so a stray pixel fails a case just as a missing one does.
struct PrimitiveCase {
    const char* name;
    std::function<void(CDrawSurface&)> draw;
    // Whether the pixel is expected in the drawn colour (else the black background).
    std::function<bool(int32_t x, int32_t y)> inked;
    // The single colour inked pixels must have; a case that draws in two colours can't be
    // expressed here.
    CColor colour;
};

// The first backend's rules, as its own pixel tests state them.
const PrimitiveCase kPrimitiveCases[] = {
    {"paintRect leaves the left column and top row out",
     [](CDrawSurface& s) {
         s.setBrushColour(kRedCColor);
         s.paintRect(CRectangle(0, 0, 10, 10));
     },
     [](int32_t x, int32_t y) { return x >= 1 && x <= 9 && y >= 1 && y <= 9; }, kRed},
    {"outlineRect covers the right and bottom coordinates",
     [](CDrawSurface& s) {
         s.setPenColour(kGreenCColor);
         s.outlineRect(CRectangle(0, 0, 10, 10));
     },
     [](int32_t x, int32_t y) { return (x == 0 || x == 10 || y == 0 || y == 10) && x <= 10 && y <= 10; }, kGreen},
    {"a line stops before its end point",
     [](CDrawSurface& s) {
         // The horizontal line from x 2 to 8 inks 2 to 7, and the vertical one from y 1 to 4 inks
         // 1 to 3.
         s.setPenColour(kGreenCColor);
         s.movePenTo(CPosition(2, 5));
         s.drawLineTo(CPosition(8, 5));
         s.movePenTo(CPosition(12, 1));
         s.drawLineTo(CPosition(12, 4));
     },
     [](int32_t x, int32_t y) { return (y == 5 && x >= 2 && x <= 7) || (x == 12 && y >= 1 && y <= 3); }, kGreen},
    {"the drawing offset moves every coordinate",
     [](CDrawSurface& s) {
         // With the offset at (20, 10) the rectangle's inked columns 1 to 4 become 21 to 24 and
         // its rows 11 to 14, while the single pixel at (10, 0) lands on (30, 10).
         s.setDrawOffset(CPosition(20, 10));
         s.setBrushColour(kRedCColor);
         s.paintRect(CRectangle(0, 0, 5, 5));
         s.setPixel(CPosition(10, 0), kRedCColor);
     },
     [](int32_t x, int32_t y) { return (x >= 21 && x <= 24 && y >= 11 && y <= 14) || (x == 30 && y == 10); }, kRed},
    {"the clip bounds filling",
     [](CDrawSurface& s) {
         // The clip's right and bottom are exclusive: 5 and 6 let columns up to 4 and rows up to 5
         // through. The fill's own left-out column and row still apply, so inking starts at 1.
         s.setClip(CRectangle(0, 0, 5, 6));
         s.setBrushColour(kRedCColor);
         s.paintRect(CRectangle(0, 0, 10, 10));
     },
     [](int32_t x, int32_t y) { return x >= 1 && x <= 4 && y >= 1 && y <= 5; }, kRed},
    {"a polyline joins its points and leaves the last one out",
     [](CDrawSurface& s) {
         s.setPenColour(kGreenCColor);
         // The corner (6, 1) is inked because the second segment starts there; only the final
         // point (6, 4) stays black.
         const CPosition points[] = {{1, 1}, {6, 1}, {6, 4}};
         s.strokePolyline(points, 3);
     },
     [](int32_t x, int32_t y) { return (y == 1 && x >= 1 && x <= 6) || (x == 6 && y >= 1 && y <= 3); }, kGreen},
};

TEST(CairoDrawingTest, PrimitivesFollowTheEdgeRules)
{
    for (const PrimitiveCase& c : kPrimitiveCases) {
        // A fresh surface for each case keeps the clip, offset and colours set by one drawing from
        // reaching the next.
        auto surface = blackSurface();
        c.draw(*surface);
        // One case leaves an offset behind; it is cleared so that x and y below mean the surface's
        // own coordinates.
        surface->setDrawOffset(CPosition());
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(surface->getPixel(CPosition(x, y)), c.inked(x, y) ? c.colour : kBlack)
                    << c.name << " at " << x << "," << y;
    }
}

// A 24-bit bottom-up BMP file of the pixels (rows top first, 0xRRGGBB).
std::vector<unsigned char> bmpFile(int32_t width, const std::vector<std::vector<uint32_t>>& rows)
{
    const int32_t height = int32_t(rows.size());
    // Rows are padded to a multiple of four bytes: three pixels take 9 bytes, which become 12.
    // With two rows the file is 54 + 24 = 78 bytes, and the padding stays zero.
    const size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
    std::vector<unsigned char> file(54 + rowBytes * size_t(height), 0);
    // Writes the value's lowest byte first, whatever the byte order of the machine running the
    // test.
    auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + size_t(i)] = uint8_t(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, uint32_t(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(width), 4);
    // A positive height is what declares the rows to be stored bottom-up, matching the row order
    // written below.
    put(22, uint32_t(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The top row goes last: for two rows of 12 bytes, y = 0 starts at 54 + 12 = 66 and y
            // = 1 at 54.
            const size_t at = 54 + size_t(height - 1 - y) * rowBytes + size_t(x) * 3;
            const uint32_t pixel = rows[size_t(y)][size_t(x)];
            // The bytes are stored blue, green, red, so the low byte of 0xRRGGBB comes first.
            file[at] = uint8_t(pixel);
            file[at + 1] = uint8_t(pixel >> 8);
            file[at + 2] = uint8_t(pixel >> 16);
        }
    return file;
}

// White is the colour a keyed copy leaves out, and it appears once in each row. The other four
// pixels differ from each other and in their channels, so a swapped channel, row or column shows.
const std::vector<std::vector<uint32_t>> kPicture = {
    {0x102030, 0xFFFFFF, 0x405060},
    {0xFFFFFF, 0x708090, 0xA0B0C0},
};

// Registers the picture under the id 7 for each test and withdraws it afterwards.
class BuiltInBitmapTest : public testing::Test {
protected:
    void SetUp() override
    {
        file = bmpFile(3, kPicture);
        // The entry points into the vector's storage, so the file must not be resized or replaced
        // while it is registered.
        table[0] = BuiltInBitmap{7, file.data(), file.size()};
        registerBuiltInBitmaps(table, 1);
    }
    // The registration is cleared before the fixture's table and file are destroyed, so no later
    // lookup can reach them.
    void TearDown() override { registerBuiltInBitmaps(nullptr, 0); }

    CColor expected(int32_t x, int32_t y)
    {
        const uint32_t p = kPicture[size_t(y)][size_t(x)];
        return CColor(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255);
    }

    std::vector<unsigned char> file;
    BuiltInBitmap table[1]{};
};

TEST_F(BuiltInBitmapTest, PlainAndKeyedCopiesAreExact)
{
    auto bitmap = CReference<CBitmap>::adopt(new CBitmap(7));
    ASSERT_TRUE(bitmap->hasImage());
    EXPECT_EQ(bitmap->imageWidth(), 3);
    EXPECT_EQ(bitmap->imageHeight(), 2);
    for (bool keyed : {false, true}) {
        auto surface = blackSurface();
        // The copy should land on columns 4 to 6 and rows 5 to 6, which also checks that copies
        // follow the drawing offset.
        surface->setDrawOffset(CPosition(4, 5));
        if (keyed)
            bitmap->blitKeyed(*surface, CRectangle(0, 0, 3, 2));
        else
            bitmap->blit(*surface, CRectangle(0, 0, 3, 2));
        surface->setDrawOffset(CPosition());
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) {
                const bool key = kPicture[size_t(y)][size_t(x)] == 0xFFFFFF;
                // In the keyed pass a white source pixel must leave the black background showing;
                // in the plain pass it is copied like the rest.
                EXPECT_EQ(surface->getPixel(CPosition(4 + x, 5 + y)), keyed && key ? kBlack : expected(x, y))
                    << (keyed ? "keyed " : "plain ") << x << "," << y;
            }
        // The neighbours just left and right of the copy must be untouched, which catches a copy
        // that is one column too wide or shifted.
        EXPECT_EQ(surface->getPixel(CPosition(3, 5)), kBlack);
        EXPECT_EQ(surface->getPixel(CPosition(7, 6)), kBlack);
    }
}

TEST_F(BuiltInBitmapTest, AFilmstripFrameIsChosenByTheSourcePoint)
{
    auto bitmap = CReference<CBitmap>::adopt(new CBitmap(7));
    auto surface = blackSurface();
    // The source point (1, 1) picks the lower row from its second pixel, so the two target pixels
    // are 0x708090 and 0xA0B0C0. The third target pixel lies outside the rectangle and stays
    // black.
    bitmap->blit(*surface, CRectangle(0, 0, 2, 1), CPosition(1, 1));
    EXPECT_EQ(surface->getPixel(CPosition(0, 0)), expected(1, 1));
    EXPECT_EQ(surface->getPixel(CPosition(1, 0)), expected(2, 1));
    EXPECT_EQ(surface->getPixel(CPosition(2, 0)), kBlack);
}

TEST_F(BuiltInBitmapTest, UnknownIdsGiveAnEmptyBitmap)
{
    // Only 7 is registered, so 8 finds nothing; drawing the empty bitmap must then leave the
    // surface as it was.
    auto bitmap = CReference<CBitmap>::adopt(new CBitmap(8));
    EXPECT_FALSE(bitmap->hasImage());
    auto surface = blackSurface();
    bitmap->blit(*surface, CRectangle(0, 0, 3, 2));
    EXPECT_EQ(surface->getPixel(CPosition(0, 0)), kBlack);
}

TEST(BmpDecodingTest, RefusesWhatItCannotReadWithoutReadingPastTheEnd)
{
    const std::vector<unsigned char> good = bmpFile(3, kPicture);
    struct Case {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> spoil;
    };
    // Each case damages one thing in a valid 78-byte file, so a refusal can be put down to that
    // alone. Setting byte 25 makes the height 0x7F000002 rows, whose byte count no longer fits in
    // 32 bits; setting byte 11 moves the pixel start from 54 to 4150, far beyond the end.
    const Case cases[] = {
        {"cut short", [](std::vector<unsigned char>& f) { f.resize(f.size() - 1); }},
        {"no header", [](std::vector<unsigned char>& f) { f.resize(20); }},
        {"8 bits a pixel", [](std::vector<unsigned char>& f) { f[28] = 8; }},
        {"compressed", [](std::vector<unsigned char>& f) { f[30] = 1; }},
        {"no width", [](std::vector<unsigned char>& f) { f[18] = 0; }},
        {"huge height", [](std::vector<unsigned char>& f) { f[25] = 0x7F; }},
        {"pixels beyond the end", [](std::vector<unsigned char>& f) { f[11] = 0x10; }},
        {"not a bitmap", [](std::vector<unsigned char>& f) { f[0] = 'X'; }},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> file = good;
        c.spoil(file);
        cairo_surface_t* image = decodeBmp(file.data(), file.size());
        EXPECT_EQ(image, nullptr) << c.name;
        // The expectation above doesn't stop the test, so an image returned by mistake is still
        // released.
        if (image)
            cairo_surface_destroy(image);
    }
}

TEST(BmpDecodingTest, ReadsBottomUpRowsTopFirst)
{
    const std::vector<unsigned char> file = bmpFile(3, kPicture);
    cairo_surface_t* image = decodeBmp(file.data(), file.size());
    ASSERT_NE(image, nullptr);
    const auto* top = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image));
    // The mask drops the top byte, which holds no colour. Only the first row is read, so the
    // stride isn't needed.
    EXPECT_EQ(top[0] & 0xFFFFFFu, 0x102030u);
    EXPECT_EQ(top[2] & 0xFFFFFFu, 0x405060u);
    cairo_surface_destroy(image);
}

TEST(CairoDrawingTest, CopiesBetweenSurfacesKeepTheOffsets)
{
    auto source = blackSurface(20, 20);
    source->setBrushColour(kRedCColor);
    source->paintRect(CRectangle(4, 4, 8, 8)); // red at 5..7
    auto target = blackSurface(20, 20);
    target->setDrawOffset(CPosition(1, 2));
    // The target rectangle is moved by the offset to start at (1, 2), while the source point stays
    // in the source's coordinates. Source columns 5 to 7 are red and 8 is black, so red reaches
    // target columns 1 to 3 and rows 2 to 4.
    source->blitTo(*target, CRectangle(0, 0, 4, 4), CPosition(5, 5));
    target->setDrawOffset(CPosition());
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const bool red = x >= 1 && x <= 3 && y >= 2 && y <= 4;
            ASSERT_EQ(target->getPixel(CPosition(x, y)), red ? kRed : kBlack) << x << "," << y;
        }
}

// The skin's fonts are named "Arial"; cairo's own selection finds the metric-compatible face
// installed here, which is what the first backend's text widths are matched against.
TEST(CairoTextTest, ArialIsMeasuredInTheMetricCompatibleFace)
{
    auto surface = blackSurface();
    surface->selectFont(2);
    const char* text = "Hall Cathedral 1 - 3.52 s";
    const int32_t measured = surface->measureText(text);

    // Only measured with, never drawn on, so a single pixel is enough.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* context = cairo_create(scratch);
    cairo_select_font_face(context, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(context, kStandardFonts[2].sizePixels);
    cairo_text_extents_t extents;
    cairo_text_extents(context, text, &extents);
    cairo_destroy(context);
    cairo_surface_destroy(scratch);
    EXPECT_GT(measured, 0);
    // Adding a half before truncating rounds the advance to the nearest pixel, as the measured
    // width is expected to be.
    EXPECT_EQ(measured, int32_t(extents.x_advance + 0.5));

    // The faces installed differ in this text's width, so the equality above names one.
    context = cairo_create(scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    cairo_select_font_face(context, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(context, kStandardFonts[2].sizePixels);
    cairo_text_extents(context, text, &extents);
    cairo_destroy(context);
    cairo_surface_destroy(scratch);
    EXPECT_NE(measured, int32_t(extents.x_advance + 0.5));
}

TEST(CairoTextTest, TextStaysInsideItsRectangleAndCentresVertically)
{
    auto surface = blackSurface(60, 30);
    surface->selectFont(2);
    surface->setTextColour(kWhiteCColor);
    const CRectangle box(10, 5, 50, 25);
    surface->printText("Mix", box, false, kJustifyCentre);
    // These start outside the 60 by 30 surface, so the first inked pixel replaces all four. If
    // nothing is drawn, bottom stays below top and the assertion after the loop reports it.
    int32_t top = 99;
    int32_t bottom = -1;
    int32_t left = 99;
    int32_t right = -1;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 60; ++x)
            if (!(surface->getPixel(CPosition(x, y)) == kBlack)) {
                // Any pixel that isn't pure black counts, so faint antialiased edges must stay
                // inside the box too.
                ASSERT_TRUE(box.enclosesPoint(CPosition(x, y))) << x << "," << y;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(bottom, top) << "no text drawn";
    // Capitals of a 14-pixel face span about ten rows around the middle of a 20-row box.
    EXPECT_NEAR((top + bottom) / 2.0, (box.top + box.bottom) / 2.0, 2.5);
    EXPECT_NEAR((left + right) / 2.0, (box.left + box.right) / 2.0, 2.0);
}

}

namespace {

// cairo and the font library keep their font caches for the process's life; they are let go
// at the end, so that the leak checker sees what the backend itself leaves.
class FontCaches : public testing::Environment {
public:
    void TearDown() override
    {
        // The order matters: cairo's caches hold fontconfig objects, so they must be dropped
        // before fontconfig shuts down. Cairo objects must all be destroyed by then, which holds
        // here because this runs after the last test.
        cairo_debug_reset_static_data();
        FcFini();
    }
};

// The variable exists so that the registration runs during static initialisation, before the tests
// start. The framework takes ownership of the environment and deletes it.
const testing::Environment* const fontCaches = testing::AddGlobalTestEnvironment(new FontCaches);

}
