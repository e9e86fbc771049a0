// The built plug-in carries the resources its editor and hosts read: the skin as raw data 1,
// the eleven bitmaps and the parameter structure under the named type "ORVXML", all checked
// from the library itself, the way the editor and a host find them.
#include "tests/editor/ShippedResources.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Loads the library afresh for each test and skips the test when it cannot be loaded, so a build
// without the plug-in does not fail here.
class ProductResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = LoadLibraryA("Sonavilla.dll");
        if (module == nullptr) {
            GTEST_SKIP() << "Sonavilla.dll is not built";
        }
    }

    void TearDown() override
    {
        // TearDown also runs after a skip in SetUp, when there is no module to free.
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }

    static std::string text(HMODULE module, HRSRC found)
    {
        HGLOBAL loaded = LoadResource(module, found);
        const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (data == nullptr) {
            return {};
        }
        // Resource data has no terminating zero, so the length comes from SizeofResource. The copy
        // stays valid after the library is unloaded. A resource that cannot be loaded gives an
        // empty string, which the callers assert against.
        return std::string(static_cast<const char*>(data), SizeofResource(module, found));
    }

    HMODULE module = nullptr;
};

} // namespace

TEST_F(ProductResources, SkinIsRawDataResourceOne)
{
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), RT_RCDATA);
    ASSERT_NE(found, nullptr);
    const std::string skin = text(module, found);
    ASSERT_FALSE(skin.empty());
    shipped::expectShippedSkin(skin);
}

TEST_F(ProductResources, BitmapsLoadAtTheSizesOfTheirControls)
{
    for (const shipped::BitmapEntry& b : shipped::kBitmaps) {
        // Adds the bitmap's name to any failure in this round of the loop.
        SCOPED_TRACE(b.name);
        HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(b.resourceId));
        ASSERT_NE(bitmap, nullptr);
        BITMAP info{};
        ASSERT_NE(GetObjectA(bitmap, sizeof(info), &info), 0);
        EXPECT_EQ(info.bmWidth, b.width);
        EXPECT_EQ(info.bmHeight, b.height);
        // LoadBitmapA hands ownership to the caller, so each bitmap is deleted before the next is
        // loaded.
        DeleteObject(bitmap);
    }
    EXPECT_EQ(LoadBitmapA(module, MAKEINTRESOURCEA(2011)), nullptr) << "the eleven bitmaps are all there are";
}

TEST_F(ProductResources, ParameterStructureIsOrvxmlOneInUnitedStatesEnglish)
{
    // This language pair makes 1033: sublanguage 1 shifted left by 10 bits is 1024, plus 9 for
    // English. The lookup below repeats the same type and id in German and must find nothing.
    HRSRC found = FindResourceExA(module, "ORVXML", MAKEINTRESOURCEA(1), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(FindResourceExA(module, "ORVXML", MAKEINTRESOURCEA(1), MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN)), nullptr)
        << "only the 1033 copy exists";
    const std::string document = text(module, found);
    ASSERT_FALSE(document.empty());
    shipped::expectParameterStructure(document);
}
