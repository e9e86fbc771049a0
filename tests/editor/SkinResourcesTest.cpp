// The skin's Windows-only half: the document from the module's raw-data resources and the
// bitmaps from its bitmap resources, with this test program standing in for the module.
#ifdef _WIN32

#include "editor/Skin.h"
#include "editor/SkinNode.h"

#include "gui/CBitmap.h"
#include "host/Module.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Points the global module handle at the running test program for the length of one test, so the
// skin finds the resources linked into it.
class SkinResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedModule = moduleHandle;
        // Passing null yields the handle of the executable itself. It is set before any test body
        // runs, since the loads need it.
        moduleHandle = GetModuleHandleA(nullptr);
        skin = new Skin();
    }

    // Runs even when an ASSERT has ended the test early, so the global handle does not leak into
    // later tests.
    void TearDown() override
    {
        skin->release();
        moduleHandle = savedModule;
    }

    // The fixture owns one reference. A test that releases the skin must put another in its place,
    // or TearDown would release it a second time.
    Skin* skin = nullptr;

private:
    void* savedModule = nullptr;
};

} // namespace

TEST_F(SkinResources, LoadsTheDocumentFromRawDataResource)
{
    ASSERT_TRUE(skin->loadFromResource(1));
    ASSERT_NE(skin->documentRoot(), nullptr);
    SkinNode* tmpl = skin->documentRoot()->findTemplate("ReverbEditor");
    ASSERT_NE(tmpl, nullptr);
    ASSERT_EQ(tmpl->childCount(), 1);
    // The rectangle holds edges, while a size text holds width and height: 4 and 6 are 1 + 3 and 2
    // + 4.
    EXPECT_EQ(tmpl->child(0)->sizeRectangle(), CRectangle(1, 2, 4, 6));
}

TEST_F(SkinResources, MissingOrUnreadableResourceLeavesNoDocument)
{
    EXPECT_FALSE(skin->loadFromResource(77));
    EXPECT_EQ(skin->documentRoot(), nullptr);
    EXPECT_FALSE(skin->loadFromResource(3));
    EXPECT_EQ(skin->documentRoot(), nullptr);
}

// Success with a root that has no children, in contrast to a failed load, after which the root is
// null.
TEST_F(SkinResources, EmptyResourceIsAnEmptyDocument)
{
    ASSERT_TRUE(skin->loadFromResource(4));
    ASSERT_NE(skin->documentRoot(), nullptr);
    EXPECT_EQ(skin->documentRoot()->childCount(), 0);
}

TEST_F(SkinResources, BitmapIsMadeOnceFromItsResourceWithItsMask)
{
    ASSERT_TRUE(skin->loadFromResource(1));
    SkinDocumentRoot& root = *skin->documentRoot();

    CBitmap* checker = root.bitmapNamed("bmChecker");
    ASSERT_NE(checker, nullptr);
    EXPECT_TRUE(checker->hasImage());
    EXPECT_EQ(checker->imageWidth(), 4);
    EXPECT_EQ(checker->imageHeight(), 3);
    EXPECT_EQ(checker->keyColour(), CColor(255, 0, 255, 255));
    // The first lookup makes the bitmap and later ones return the same object without adding a
    // reference, as the count below shows. A caller that keeps the pointer has to retain it.
    EXPECT_EQ(root.bitmapNamed("bmChecker"), checker);
    EXPECT_EQ(root.findBitmap("bmChecker")->bitmap(), checker);
    // The node holds the one reference.
    EXPECT_EQ(checker->referenceCount(), 1);

    CBitmap* plain = root.bitmapNamed("bmPlain");
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain, checker);
    EXPECT_EQ(plain->keyColour(), kTransparencyKeyCColor);

    // Only the low 16 bits of the number name the resource.
    CBitmap* high = root.bitmapNamed("bmHighId");
    ASSERT_NE(high, nullptr);
    EXPECT_TRUE(high->hasImage());

    // Without "path" the number is -1, which names no resource: an empty bitmap.
    CBitmap* noPath = root.bitmapNamed("bmNoPath");
    ASSERT_NE(noPath, nullptr);
    EXPECT_FALSE(noPath->hasImage());
    EXPECT_EQ(noPath->imageWidth(), 0);

    // An unknown name gives null, while a declared bitmap without a picture gives an object
    // without an image. Callers have to tell the two apart.
    EXPECT_EQ(root.bitmapNamed("bmMissing"), nullptr);
    EXPECT_EQ(root.bitmapNamed(nullptr), nullptr);
}

TEST_F(SkinResources, BitmapOutlivesTheSkinWhileAViewHoldsIt)
{
    ASSERT_TRUE(skin->loadFromResource(1));
    CBitmap* checker = skin->documentRoot()->bitmapNamed("bmChecker");
    ASSERT_NE(checker, nullptr);
    // Raises the count to 2, one for the node and one for the test. Releasing the skin drops the
    // node's share and leaves 1.
    checker->retain();
    skin->release();
    // Gives TearDown a skin to release, as the first one is already gone.
    skin = new Skin();
    EXPECT_EQ(checker->referenceCount(), 1);
    EXPECT_EQ(checker->imageWidth(), 4);
    checker->release();
}

#endif
