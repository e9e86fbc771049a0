// The skin bitmap generator: the committed bitmaps are what it draws today, and what it draws
// fits the controls that show it (filmstrip angles, meter rows, seamless panels, dark fields).
#include "tools/skinart/SkinArt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// SONAVILLA_SOURCE_DIR is a macro set outside the code, so the skin and the committed bitmaps are
// looked up under that directory and not relative to where the test runs.
const std::string kSourceDir = SONAVILLA_SOURCE_DIR;
// Must stay below kSourceDir: both are built at start-up in the order they are written.
const std::string kSkinPath = kSourceDir + "/resources/skin.xml";

// Pixels are packed as 0xRRGGBB, so 0x0A0B0C has red 0x0A, green 0x0B and blue 0x0C.
int red(uint32_t p)
{
    return static_cast<int>((p >> 16) & 0xFF);
}
int green(uint32_t p)
{
    return static_cast<int>((p >> 8) & 0xFF);
}
int blue(uint32_t p)
{
    return static_cast<int>(p & 0xFF);
}
// The weights add up to 1000, so the result stays within 0 to 255, rounded down: pure red gives
// 255 * 299 / 1000 = 76.
int luma(uint32_t p)
{
    return (red(p) * 299 + green(p) * 587 + blue(p) * 114) / 1000;
}

// The amber or teal of a lit value arc, told from the greys around it.
bool isAccent(uint32_t p)
{
    // Amber has far more red than blue and teal far more blue than red, hence the absolute
    // difference; a grey has the two nearly equal and stays under the limit.
    return std::abs(red(p) - blue(p)) > 90;
}

// The skin is drawn once for the whole suite and shared through static members, so tests must only
// read it.
class SkinArtFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        ASSERT_TRUE(layout.load(kSkinPath, error)) << error;
        ASSERT_TRUE(fonts.load(SKINART_FONT_DIR, error)) << error;
        std::vector<RenderedBitmap> bitmaps;
        ASSERT_TRUE(renderSkinArt(layout, fonts, bitmaps, error)) << error;
        for (RenderedBitmap& b : bitmaps) {
            // The map key is a copy of the name, and the pixels are moved because the vector goes
            // away when set-up ends.
            images[b.spec->name] = std::move(b.image);
        }
    }

    // A misspelt name throws from at(), where operator[] would add an empty image and let loops
    // over its pixels pass.
    static const Image& image(const std::string& name) { return images.at(name); }

    static SkinLayout layout;
    static FontSet fonts;
    static std::map<std::string, Image> images;
};

SkinLayout SkinArtFixture::layout;
FontSet SkinArtFixture::fonts;
std::map<std::string, Image> SkinArtFixture::images;

} // namespace

TEST(SkinArtFiles, RegeneratedBitmapsEqualTheCommittedOnes)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array, and
    // it is copied into dir only after the call.
    char pattern[] = "/tmp/skinart-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string error;
    ASSERT_TRUE(writeSkinArt(kSkinPath, dir, "", error)) << error;
    for (const SkinBitmapSpec& spec : kSkinBitmaps) {
        SCOPED_TRACE(spec.name);
        std::vector<unsigned char> fresh, committed;
        ASSERT_TRUE(readFile(dir + "/" + spec.name + ".bmp", fresh));
        ASSERT_TRUE(readFile(kSourceDir + "/resources/" + spec.name + ".bmp", committed));
        if (fresh != committed) {
            Image a, b;
            // Stays -1 when the pixels cannot be compared, because a file does not decode or the
            // pixel counts differ. A reported 0 means equal pixels in files whose other bytes
            // differ.
            int differing = -1;
            if (decodeBmp24(fresh, a) && decodeBmp24(committed, b) && a.pixels.size() == b.pixels.size()) {
                differing = 0;
                for (std::size_t i = 0; i < a.pixels.size(); ++i) {
                    differing += a.pixels[i] != b.pixels[i] ? 1 : 0;
                }
            }
            // ADD_FAILURE does not leave the test, so one run names each stale bitmap and still
            // reaches the clean-up below.
            ADD_FAILURE() << "resources/" << spec.name << ".bmp is not what tools/skinart draws (" << differing
                          << " pixels differ); run `ninja skinart-regenerate` and commit";
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(SkinArtFiles, BmpFilesKeepBottomUpPaddedRows)
{
    Image image;
    image.width = 3;
    image.height = 2;
    // The top row comes first, and each byte value is different, so a swapped channel, pixel or
    // row changes what the checks below read.
    image.pixels = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112};
    const std::vector<unsigned char> file = encodeBmp24(image);
    // 54 is the 14-byte file header plus the 40-byte info header; two rows of 12 make 78 bytes in
    // all.
    ASSERT_EQ(file.size(), 54u + 2 * 12u) << "rows of 9 bytes padded to 12";
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(file[10], 54);
    EXPECT_EQ(file[28], 24);
    // The first stored row is the bottom one, each pixel blue, green, red.
    EXPECT_EQ(file[54], 0x0C);
    EXPECT_EQ(file[55], 0x0B);
    EXPECT_EQ(file[56], 0x0A);
    // Offset 66 starts the second stored row, which is the image's top one: its first pixel
    // 0x010203 is stored as 03, 02, 01.
    EXPECT_EQ(file[54 + 12], 0x03);
    EXPECT_EQ(file[54 + 12 + 2], 0x01);
    Image back;
    ASSERT_TRUE(decodeBmp24(file, back));
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.pixels, image.pixels);

    // The byte cut off is only row padding, so all the pixels are still there and the file must be
    // refused for its length alone.
    std::vector<unsigned char> truncated(file.begin(), file.end() - 1);
    EXPECT_FALSE(decodeBmp24(truncated, back));
}

TEST(SkinArtFiles, ASkinWithoutALabelledControlIsRefused)
{
    SkinLayout layout;
    std::string error;
    // Parsing accepts a skin with a lone knob; the refusal has to come from renderSkinArt, which
    // needs more controls than this.
    ASSERT_TRUE(layout.parse("<skin><template name=\"ReverbEditor\" background=\"bmBackground\">"
                             "<knob name=\"Time\" size=\"180,100,57,50\"/></template></skin>",
                             error))
        << error;
    FontSet fonts;
    ASSERT_TRUE(fonts.load(SKINART_FONT_DIR, error)) << error;
    std::vector<RenderedBitmap> out;
    EXPECT_FALSE(renderSkinArt(layout, fonts, out, error));
    EXPECT_NE(error.find("the skin"), std::string::npos) << error;

    EXPECT_FALSE(layout.parse("<skin><template name=\"Other\"/></skin>", error));
    EXPECT_NE(error.find("ReverbEditor"), std::string::npos) << error;
    // The template name is right this time, so what has to be refused is the unclosed markup.
    EXPECT_FALSE(layout.parse("<skin><template name=\"ReverbEditor\">", error));
}

TEST_F(SkinArtFixture, EveryBitmapHasTheSizeOfItsResource)
{
    for (const SkinBitmapSpec& spec : kSkinBitmaps) {
        EXPECT_EQ(image(spec.name).width, spec.width) << spec.name;
        EXPECT_EQ(image(spec.name).height, spec.height) << spec.name;
        // Other tests find a frame at frame * h, with h from a whole-number division; a remainder
        // would shift the later frames.
        EXPECT_EQ(spec.height % spec.frames, 0) << spec.name;
    }
}

TEST_F(SkinArtFixture, KnobPointerTurnsClockwiseFrom225DegreesToMinus45)
{
    for (const char* name : {"fsKnobBig", "fsKnobMedium", "fsKnobSmall1", "fsKnobSmall2"}) {
        const Image& strip = image(name);
        const int h = strip.height / kKnobFrames;
        // A quarter of the frame's smaller side lies halfway between the centre and the edge,
        // where the pointer is expected to pass.
        const double cx = strip.width * 0.5, radius = std::min(strip.width, h) * 0.25;
        for (int frame : {0, 8, 16, 24, 32, 40, 48, 56, 64}) {
            SCOPED_TRACE(std::string(name) + " frame " + std::to_string(frame));
            const double cy = frame * h + h * 0.5;
            // Angles run anticlockwise from the right as in mathematics, while image rows grow
            // downwards, so the sine is subtracted.
            auto sample = [&](double degrees) {
                const double a = degrees * M_PI / 180.0;
                return luma(
                    strip.at(static_cast<int>(cx + std::cos(a) * radius), static_cast<int>(cy - std::sin(a) * radius)));
            };
            // Frame 0 gives 225 degrees, frame 32 gives 225 - 135 = 90, straight up, and frame 64
            // gives -45.
            const double expected = 225.0 - frame * 270.0 / 64.0;
            EXPECT_GT(sample(expected), 170) << "the pointer is not at " << expected << " degrees";
            // Steps of 60 degrees look round the rest of the circle, so a second pointer or a
            // bright ring at this radius is noticed.
            for (double away : {60.0, 120.0, 180.0, 240.0, 300.0}) {
                EXPECT_LT(sample(expected + away), 110) << "something bright at " << expected + away;
            }
        }
    }
}

TEST_F(SkinArtFixture, LitArcGrowsWithTheKnobValue)
{
    for (const char* name : {"fsKnobBig", "fsKnobMedium", "fsKnobSmall1", "fsKnobSmall2"}) {
        const Image& strip = image(name);
        const int h = strip.height / kKnobFrames;
        // Starts below any possible count, so the first frame passes even with nothing lit.
        int previous = -1;
        for (int frame = 0; frame < kKnobFrames; ++frame) {
            int lit = 0;
            for (int y = frame * h; y < (frame + 1) * h; ++y) {
                for (int x = 0; x < strip.width; ++x) {
                    lit += isAccent(strip.at(x, y)) ? 1 : 0;
                }
            }
            // Equal counts are allowed, since neighbouring frames may light the same number of
            // pixels.
            EXPECT_GE(lit, previous) << name << " frame " << frame;
            previous = lit;
        }
        EXPECT_GT(previous, 100) << name << ": the full arc is barely lit";
    }
}

TEST_F(SkinArtFixture, OpaqueControlsMeetTheBackgroundWithoutASeam)
{
    const Image& background = image("bmBackground");
    for (const LayoutElement& e : layout.elements()) {
        if (e.element != "knob" && e.element != "switch") {
            continue;
        }
        SCOPED_TRACE(e.name);
        const Image& bitmap = image(e.bitmap);
        // A knob's frame is as tall as its control, whereas a switch bitmap holds two pictures one
        // above the other.
        const int frameHeight = e.element == "knob" ? e.rect.height : bitmap.height / 2;
        // The smaller of control and picture is what gets compared, which keeps the reads inside
        // the picture.
        const int w = std::min(e.rect.width, bitmap.width);
        const int h = std::min(e.rect.height, frameHeight);
        int seams = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Skips the inside: only the outermost ring of pixels touches the background.
                if (x != 0 && y != 0 && x != w - 1 && y != h - 1) {
                    continue;
                }
                seams += bitmap.at(x, y) != background.at(e.rect.x + x, e.rect.y + y) ? 1 : 0;
            }
        }
        EXPECT_EQ(seams, 0) << "edge pixels of the picture that differ from the background under it";
        // A picture shorter than its control shows the top rows of the next picture below it
        // (the block copy takes rows frameHeight and on from the strip for the first picture).
        for (int y = frameHeight; y < std::min(e.rect.height, bitmap.height); ++y) {
            // Only switches get here, as a knob's frameHeight equals its control height. A 20-row
            // control over a 36-row bitmap has 18-row pictures, so rows 18 and 19 are checked.
            for (int x = 0; x < w; ++x) {
                EXPECT_EQ(bitmap.at(x, y), background.at(e.rect.x + x, e.rect.y + y)) << "spilled row " << y;
            }
        }
    }
}

TEST_F(SkinArtFixture, SwitchPicturesShowOffAboveAndLitOnBelow)
{
    for (const char* name : {"bmButtonHold", "bmButton", "bmButton2"}) {
        const Image& strip = image(name);
        const int size = strip.height / 2;
        int differing = 0, accentOff = 0, accentOn = 0;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < strip.width; ++x) {
                differing += strip.at(x, y) != strip.at(x, y + size) ? 1 : 0;
                accentOff += isAccent(strip.at(x, y)) ? 1 : 0;
                accentOn += isAccent(strip.at(x, y + size)) ? 1 : 0;
            }
        }
        // At least a quarter of a square picture must change: for size 20, more than 100 pixels.
        EXPECT_GT(differing, size * size / 4) << name;
        EXPECT_EQ(accentOff, 0) << name << ": the off picture shows a lit colour";
        EXPECT_GT(accentOn, 6) << name << ": the on picture is not lit";
    }
}

TEST_F(SkinArtFixture, MeterSegmentsEndOnTheRowsWhereTheMeterCutsThem)
{
    const Image& lit = image("bmVuOn");
    const Image& unlit = image("bmVuOff");
    const int h = lit.height, mid = lit.width / 2;
    for (int k = 0; k < kMeterSegments; ++k) {
        SCOPED_TRACE("segment " + std::to_string(k) + " from the top");
        // Multiplying before dividing makes each segment's bottom equal the next one's top. With
        // 50 rows and 8 segments, k = 3 would run from 150 / 8 = 18 to 200 / 8 = 25.
        const int top = h * k / kMeterSegments;
        const int bottom = h * (k + 1) / kMeterSegments;
        // The meter splits lit from unlit at these rows, so each one is a dark gap.
        for (int x = 0; x < lit.width; ++x) {
            EXPECT_LT(luma(unlit.at(x, top)), 40);
        }
        EXPECT_LT(luma(lit.at(mid, top)), 100);
        const uint32_t on = lit.at(mid, (top + bottom) / 2);
        const uint32_t off = unlit.at(mid, (top + bottom) / 2);
        EXPECT_GT(luma(on), 140);
        EXPECT_LT(luma(off), 70);
        // Column 0 at the same height serves as the ground beside the segment.
        EXPECT_GT(luma(off), luma(unlit.at(0, (top + bottom) / 2))) << "an unlit segment is invisible";
    }
    // Both samples lie two rows in from the ends, clear of the dark gap at row 0.
    const uint32_t lowest = lit.at(mid, h - 3), highest = lit.at(mid, 2);
    EXPECT_GT(green(lowest), red(lowest)) << "the lowest segment is green";
    EXPECT_GT(red(highest), green(highest)) << "the highest segment is red";
}

TEST_F(SkinArtFixture, WhiteValueTextHasDarkGroundUnderEveryField)
{
    const Image& background = image("bmBackground");
    for (const LayoutElement& e : layout.elements()) {
        if (e.element != "edit") {
            continue;
        }
        int brightest = 0;
        // The whole rectangle is scanned, with bottom() and right() as exclusive ends, so one
        // bright pixel is enough to fail a field.
        for (int y = e.rect.y; y < e.rect.bottom(); ++y) {
            for (int x = e.rect.x; x < e.rect.right(); ++x) {
                brightest = std::max(brightest, luma(background.at(x, y)));
            }
        }
        EXPECT_LT(brightest, 40) << e.name;
    }
    // The version line the about view writes: image rows 40 to 55, centred on x = 196 (ten
    // pixels right of the centre); its short text stays within 100 pixels either side.
    const Image& about = image("bmAbout");
    int brightest = 0;
    for (int y = 40; y < 55; ++y) {
        for (int x = 96; x < 296; ++x) {
            brightest = std::max(brightest, luma(about.at(x, y)));
        }
    }
    EXPECT_LT(brightest, 80);
}

TEST_F(SkinArtFixture, StereoWindowEdgeFallsInAGapBeforeTheSurroundSection)
{
    const Image& background = image("bmBackground");
    const int panel = luma(kPanelColour);
    // Covers the two columns on either side of the edge: for a width of 400, columns 398 to 401.
    for (int x = kStereoWidth - 2; x <= kStereoWidth + 1; ++x) {
        for (int y = 0; y < background.height; ++y) {
            // Stops at the first bright pixel, as a panel across the edge would otherwise report a
            // failure for each row.
            ASSERT_LT(luma(background.at(x, y)), panel - 3) << "panel at " << x << "," << y;
        }
    }
    for (const LayoutElement& e : layout.elements()) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (e.name.rfind("Surround", 0) == 0) {
            EXPECT_GE(e.rect.x, kStereoWidth + 4) << e.name;
        }
    }
}
