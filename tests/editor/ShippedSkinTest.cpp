// The resource files in the source tree: the skin document, the parameter structure, the
// resource script that compiles them and the bitmaps it names. The built library's copies are
// checked by the Windows tests (tests/gui/ProductResourcesTest.cpp).
#include "tests/editor/ShippedResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)

namespace {

// Reads in binary mode so that carriage returns reach the line-end check unchanged. A file that
// cannot be opened gives an empty string and no error, which is why callers assert that the text
// is not empty or has a minimum size.
std::string sourceFile(const std::string& relative)
{
    std::ifstream in(std::string(SONAVILLA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Builds the value from the last byte down to the first, so the result does not depend on the
// machine's byte order. The bytes 5C 03 00 00 give 0x35C, which is 860. The caller must make sure
// that four bytes exist from the given position.
uint32_t little32(const std::string& bytes, std::size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return v;
}

} // namespace

TEST(ShippedSkin, HoldsEveryBitmapAndControlOfTheEditorLayout)
{
    const std::string skin = sourceFile("resources/skin.xml");
    ASSERT_FALSE(skin.empty());
    shipped::expectShippedSkin(skin);
}

// Checks the document against itself, without the expected tables, so a misspelt reference is
// reported with the control that makes it.
TEST(ShippedSkin, EveryBitmapNamedByAControlIsDeclared)
{
    XmlNode root;
    std::string error;
    ASSERT_TRUE(parseXmlTree(sourceFile("resources/skin.xml"), root, error)) << error;
    const XmlNode& skin = root.children.at(0);
    const XmlNode* resources = shipped::firstChild(skin, "resources");
    const XmlNode* editor = shipped::firstChild(skin, "template");
    ASSERT_NE(resources, nullptr);
    ASSERT_NE(editor, nullptr);
    auto declared = [&](const std::string& name) {
        for (const XmlNode& b : resources->children) {
            if (b.attributeOr("name") == name) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(declared(editor->attributeOr("background")));
    for (const XmlNode& control : editor->children.at(0).children) {
        // Attributes that a control does not have are skipped; one that is present must resolve,
        // even if it is empty.
        for (const char* key : {"bitmap", "background", "handle"}) {
            if (const std::string* name = control.attribute(key)) {
                EXPECT_TRUE(declared(*name)) << control.attributeOr("name") << " names " << *name;
            }
        }
    }
}

TEST(ShippedParameterStructure, GroupsTheParametersForHostsWithCrlfLines)
{
    const std::string text = sourceFile("resources/parameter-structure.xml");
    ASSERT_FALSE(text.empty());
    shipped::expectParameterStructure(text);
}

TEST(ShippedResourceScript, CompilesEachDocumentAndBitmapUnderItsNumber)
{
    const std::string script = sourceFile("resources/Sonavilla.rc");
    ASSERT_FALSE(script.empty());
    std::vector<std::string> lines;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        // Trailing blanks and the carriage return of a CRLF file are removed, so the statements
        // below match with either line ending. Leading and inner spacing must still match exactly,
        // as whole lines are compared.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        lines.push_back(line);
    }
    auto declares = [&](const std::string& statement) {
        return std::find(lines.begin(), lines.end(), statement) != lines.end();
    };
    EXPECT_TRUE(declares("LANGUAGE 0x09, 0x01")) << "English (United States), 1033";
    EXPECT_TRUE(declares("1 RCDATA \"skin.xml\""));
    EXPECT_TRUE(declares("1 ORVXML \"parameter-structure.xml\""));
    for (const shipped::BitmapEntry& b : shipped::kBitmaps) {
        // For the first entry the expected line is 2000 BITMAP "bmBackground.bmp".
        EXPECT_TRUE(declares(std::to_string(b.resourceId) + " BITMAP \"" + b.name + ".bmp\"")) << b.name;
    }
}

TEST(ShippedBitmaps, Are24BitPicturesOfTheSizesTheControlsExpect)
{
    for (const shipped::BitmapEntry& b : shipped::kBitmaps) {
        SCOPED_TRACE(b.name);
        const std::string file = sourceFile(std::string("resources/") + b.name + ".bmp");
        // A 14-byte file header and a 40-byte info header make 54 bytes. This keeps the header
        // reads below inside the file.
        ASSERT_GE(file.size(), 54u);
        EXPECT_EQ(file.substr(0, 2), "BM");
        EXPECT_EQ(little32(file, 18), static_cast<uint32_t>(b.width));
        // A bitmap stored top-down has a negative height in this field and would fail here, so the
        // rows must run bottom-up.
        EXPECT_EQ(little32(file, 22), static_cast<uint32_t>(b.height));
        // The bit count is a 16-bit field, and the mask drops the two bytes after it, which belong
        // to the compression field.
        EXPECT_EQ(little32(file, 28) & 0xFFFF, 24u);
        EXPECT_EQ(little32(file, 30), 0u) << "uncompressed";
        // Rows are padded to a multiple of four bytes. A width of 57 needs 171 bytes, and (171 +
        // 3) / 4 * 4 gives 172.
        const std::size_t stride = (static_cast<std::size_t>(b.width) * 3 + 3) / 4 * 4;
        // The pixel data must end exactly at the end of the file, so both a truncated picture and
        // extra trailing bytes fail.
        EXPECT_EQ(file.size(), little32(file, 10) + stride * b.height);
    }
}

#endif
