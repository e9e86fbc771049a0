// Rectangles, points, colours and reference counting of the view library.

#include "gui/CColor.h"
#include "gui/CRectangle.h"
#include "gui/CReferenceCounted.h"
#include "gui/StandardFonts.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks the view library's small value types against literal expectations. The rectangle tests
// fix which edges belong to a rectangle and how translating and clipping move its corners; the
// colour tests fix how the components pack into the platform's number and what the fourth one
// changes. The font test compares a constant table entry by entry, and the last test follows an
// object's count down to its destruction through a subclass that reports it. The tests share no
// changing state, so their order does not matter.
TEST(Rectangle, KeepsItsValuesAsGivenAndNormalisesOnlyFromCorners)
{
    const CRectangle inverted(10, 20, 5, 2);
    EXPECT_EQ(inverted, CRectangle(10, 20, 5, 2));
    // The extents are plain differences, 5 - 10 and 2 - 20, so swapped corners give negative
    // sizes.
    EXPECT_EQ(inverted.extentX(), -5);
    EXPECT_EQ(inverted.extentY(), -18);
    EXPECT_TRUE(inverted.isVoid());
    EXPECT_EQ(CRectangle::fromCorners(10, 20, 5, 2), CRectangle(5, 2, 10, 20));
}

TEST(Rectangle, RightEdgeIsInsideForPointsButOutsideForRectangles)
{
    const CRectangle r(0, 0, 10, 10);
    struct Case {
        CPosition point;
        bool enclosed;
        bool liesWithin;
    };
    // The two checks part on the far edges: enclosesPoint needs a coordinate below 10, while
    // liesWithin accepts 10 itself, so {10, 5} fails one and passes the other.
    const Case cases[] = {
        {{0, 0}, true, true},    {{9, 9}, true, true},    {{10, 5}, false, true},  {{5, 10}, false, true},
        {{10, 10}, false, true}, {{11, 5}, false, false}, {{-1, 5}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.enclosesPoint(c.point), c.enclosed) << c.point.x << "," << c.point.y;
        EXPECT_EQ(c.point.liesWithin(r), c.liesWithin) << c.point.x << "," << c.point.y;
    }
}

TEST(Rectangle, ClipToDisjointCollapsesOntoTheClippedEdge)
{
    CRectangle r(0, 0, 10, 10);
    r.clipTo(CRectangle(20, 30, 40, 50));
    // The left and top rise to 20 and 30; the right and bottom, which would stay at 10, follow
    // them, so no extent turns negative.
    EXPECT_EQ(r, CRectangle(20, 30, 20, 30));
    EXPECT_TRUE(r.isVoid());

    CRectangle overlap(0, 0, 10, 10);
    overlap.clipTo(CRectangle(5, -5, 20, 7));
    EXPECT_EQ(overlap, CRectangle(5, 0, 10, 7));
    EXPECT_FALSE(overlap.isVoid());
}

TEST(Rectangle, TouchingEdgesCountAsOverlapping)
{
    const CRectangle r(0, 0, 10, 10);
    // This pair and the next share a single corner point with r; the three after them leave a gap
    // of one unit.
    EXPECT_TRUE(r.touches(CRectangle(10, 10, 20, 20)));
    EXPECT_TRUE(r.touches(CRectangle(-5, 10, 0, 20)));
    EXPECT_FALSE(r.touches(CRectangle(11, 0, 20, 10)));
    EXPECT_FALSE(r.touches(CRectangle(0, 11, 10, 20)));
    EXPECT_FALSE(r.touches(CRectangle(-20, 0, -1, 10)));
}

TEST(Rectangle, TranslateMovesBothCorners)
{
    CRectangle r(1, 2, 3, 4);
    r.translate(10, -20);
    EXPECT_EQ(r, CRectangle(11, -18, 13, -16));
    CPosition p(1, 2);
    p.translate(-1, 5);
    EXPECT_EQ(p, CPosition(0, 7));
    EXPECT_NE(p, CPosition(0, 8));
}

TEST(Colour, BuiltFromAWordLowestByteFirst)
{
    const CColor red = CColor::fromWord(0xFF0000FFu);
    EXPECT_EQ(red, CColor(255, 0, 0, 255));
    EXPECT_EQ(red.platformValue(), 0x0000FFu);
    // The fourth component leaves no trace in the number: 1 + 512 + 196608 = 197121.
    EXPECT_EQ(CColor(1, 2, 3, 4).platformValue(), 1u + 2u * 256u + 3u * 65536u);
}

TEST(Colour, NamedColoursAsTheLibraryDefinesThem)
{
    struct Case {
        CColor colour;
        CColor expected;
    };
    const Case cases[] = {
        {kTransparencyKeyCColor, {255, 255, 255, 0}},
        {kBlackCColor, {0, 0, 0, 255}},
        {kWhiteCColor, {255, 255, 255, 255}},
        {kGreyCColor, {127, 127, 127, 255}},
        {kRedCColor, {255, 0, 0, 255}},
        {kGreenCColor, {0, 255, 0, 255}},
        {kBlueCColor, {0, 0, 255, 255}},
        {kYellowCColor, {255, 255, 0, 255}},
        {kMagentaCColor, {255, 0, 255, 255}},
        {kCyanCColor, {0, 255, 255, 255}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.colour, c.expected);
}

TEST(Colour, TransparencyKeyDiffersFromWhiteOnlyInTheFourthByte)
{
    EXPECT_NE(kTransparencyKeyCColor, kWhiteCColor);
    EXPECT_EQ(kTransparencyKeyCColor.platformValue(), kWhiteCColor.platformValue());
}

TEST(StandardFonts, TableListsTheEightFonts)
{
    // A ninth font would need a ninth size here, since missing initialisers become 0.
    const int32_t sizes[kStandardFontCount] = {12, 18, 14, 12, 11, 10, 9, 13};
    for (int32_t i = 0; i < kStandardFontCount; ++i) {
        EXPECT_EQ(kStandardFonts[i].sizePixels, sizes[i]) << i;
        EXPECT_STREQ(kStandardFonts[i].face, i == 7 ? "Symbol" : "Arial") << i;
        EXPECT_EQ(kStandardFonts[i].alwaysBold, i == 0) << i;
    }
}

namespace {

class Counted : public CReferenceCounted {
public:
    // The counter lives outside the object so that it can still be read after destruction; it must
    // outlive the object.
    explicit Counted(int* destroyed) : destroyed(destroyed) {}
    ~Counted() override { ++*destroyed; }

private:
    int* destroyed;
};

}

TEST(ReferenceCounted, LastReleaseDestroysTheObject)
{
    int destroyed = 0;
    // It has to come from new, because the last release destroys it; the pointer must not be used
    // after that.
    auto* object = new Counted(&destroyed);
    EXPECT_EQ(object->referenceCount(), 1);
    object->retain();
    object->release();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->referenceCount(), 1);
    object->release();
    EXPECT_EQ(destroyed, 1);
}
