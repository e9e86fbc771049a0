/*
 * Tests the way from XML text to a node tree and on to typed lookups. The fixture gives each test
 * its own Skin; small documents are parsed into it, and the checks then walk the tree, compare it
 * as a compact string or ask for templates, bitmaps, fonts and attribute values. The nodes belong
 * to the skin's document, so pointers to them end with a later successful parse or the skin's
 * release. The last tests drive the tree builder directly and follow the reference counts of
 * attributes and of the shared skin.
 */
#include "editor/Skin.h"
#include "editor/SkinAttributes.h"
#include "editor/SkinNode.h"
#include "editor/SkinXmlReader.h"

#include "gui/StandardFonts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Reads a document into a fresh Skin, failing the test when it does not parse.
class SkinFixture : public ::testing::Test {
protected:
    void SetUp() override { skin = new Skin(); }
    void TearDown() override { skin->release(); }

    // The returned document still belongs to the skin. EXPECT is used because ASSERT cannot stand
    // in a function that returns a value.
    SkinDocumentRoot& load(const std::string& doc)
    {
        EXPECT_TRUE(skin->parse(doc.data(), doc.size())) << doc;
        return *skin->documentRoot();
    }

    // "kind(name)" for each node below `node`, depth first, with children in brackets.
    static std::string shape(const SkinNode& node)
    {
        std::string s;
        for (int32_t i = 0; i < node.childCount(); ++i) {
            const SkinNode& c = *node.child(i);
            // Every use of shape() thus also verifies the parent links of all the nodes it visits.
            EXPECT_EQ(c.parent(), &node);
            if (!s.empty()) {
                s += " ";
            }
            // The kind is written as its number, so the expected strings depend on the values of
            // the kind constants: "10(A)" is a knob named A.
            s += std::to_string(c.kind());
            if (const char* name = c.attribute("name")) {
                s += std::string("(") + name + ")";
            }
            if (c.childCount() > 0) {
                s += "[" + shape(c) + "]";
            }
        }
        return s;
    }

    Skin* skin = nullptr;
};

// The knob and the edit field stand inside the font element and the vumeter outside it, so one
// document covers controls with and without a governing font.
const char kSmallSkin[] = R"(<?xml version="1.0"?>
<!-- bitmaps first, then the template -->
<skin>
  <resources>
    <bitmap name="bmBackground" path="2000"/>
    <bitmap name="fsKnob" path="2001" mask="#ff00ff"/>
  </resources>
  <template name="ReverbEditor" background="bmBackground">
    <font face="NormalSmaller">
      <knob name="Mix" size="711,155,40,39" bitmap="fsKnob" defaultval="0.4"/>
      <edit name="Mix" size="719,197,32,12" style="transparent" bgcolor="#989898"/>
    </font>
    <vumeter name="VuL" size="718,36,12,105"/>
  </template>
</skin>
)";

} // namespace

TEST_F(SkinFixture, EveryElementBecomesANodeOfItsKind)
{
    const SkinDocumentRoot& root =
        load("<resources><bitmap/></resources><font/><variant/><view/><template/><control/><switch/><text/>"
             "<edit/><knob/><slider/><vumeter/><gadget/>");
    EXPECT_EQ(root.kind(), kSkinOther);
    EXPECT_EQ(root.parent(), nullptr);
    // The bitmap is the only nested element, shown as 0[1]. The unknown "gadget" is not dropped
    // but becomes a node of kind -1.
    EXPECT_EQ(shape(root), "0[1] 2 3 4 5 6 7 8 9 10 11 12 -1");
    // The node class follows the kind.
    EXPECT_NE(dynamic_cast<SkinBitmapNode*>(root.child(0)->child(0)), nullptr);
    EXPECT_NE(dynamic_cast<SkinFontNode*>(root.child(1)), nullptr);
}

TEST_F(SkinFixture, SkinElementIsTransparentWhereverItStands)
{
    const SkinDocumentRoot& root =
        load("<skin><template name='T'><skin><knob name='A'/><skin><knob name='B'/></skin></skin>"
             "<view name='V'><skin/></view></template></skin><skin/>");
    // None of the five "skin" elements appears. A and B move up to the template and keep their
    // document order, V has no brackets because its only content was a "skin", and the last one at
    // top level adds nothing.
    EXPECT_EQ(shape(root), "5(T)[10(A) 10(B) 4(V)]");
}

TEST_F(SkinFixture, SelfClosingAndEmptyElementsMakeTheSameNode)
{
    // The second knob contains only blanks, which must not produce a child node.
    const SkinDocumentRoot& root = load("<knob name='a' size='1,2,3,4'/><knob name='a' size='1,2,3,4'>  </knob>");
    ASSERT_EQ(root.childCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const SkinNode& knob = *root.child(i);
        EXPECT_EQ(knob.kind(), kSkinKnob);
        EXPECT_EQ(knob.childCount(), 0);
        ASSERT_NE(knob.attributes(), nullptr);
        // Names and values are counted separately, so two attributes make four strings.
        EXPECT_EQ(knob.attributes()->stringCount(), 4);
        EXPECT_EQ(knob.sizeRectangle(), CRectangle(1, 2, 4, 6));
    }
}

TEST_F(SkinFixture, AttributesAreCopiedInDocumentOrderAndTheFirstOfANameCounts)
{
    const SkinDocumentRoot& root = load("<knob b='2' a='&lt;1&gt;' b='3'/><view/>");
    const SkinAttributes* attributes = root.child(0)->attributes();
    ASSERT_NE(attributes, nullptr);
    // Three attributes are stored as alternating names and values. The repeated "b" stays in the
    // list, and only the lookup by name settles on the first one.
    ASSERT_EQ(attributes->stringCount(), 6);
    // The entities are already decoded, so the value of "a" is "<1>".
    const char* const expected[] = {"b", "2", "a", "<1>", "b", "3"};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_STREQ(attributes->string(i), expected[i]);
    }
    EXPECT_STREQ(root.child(0)->attribute("b"), "2");
    EXPECT_EQ(root.child(0)->attribute("c"), nullptr);
    // The node holds the only reference: the reader's own was released.
    EXPECT_EQ(attributes->referenceCount(), 1);
    // An element without attributes holds none.
    EXPECT_EQ(root.child(1)->attributes(), nullptr);
}

TEST_F(SkinFixture, LookupsReadAttributeTextWithDefaults)
{
    SkinNode& knob = *load("<knob defaultval='0.4' numled=' 12' size='186, 163,45,12' offset='74,15' "
                           "bad='x' style='transparent' bgcolor='#989898' mask='blue'/>")
                          .child(0);
    EXPECT_FLOAT_EQ(knob.numberAttribute("defaultval", 0.5f), 0.4f);
    // Text that is no number is treated like a missing attribute and gives the caller's default.
    EXPECT_FLOAT_EQ(knob.numberAttribute("bad", 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(knob.numberAttribute("missing", 0.5f), 0.5f);
    // The leading blank in " 12" is accepted, as is the one after the comma in the size below.
    EXPECT_EQ(knob.integerAttribute("numled", 20), 12);
    EXPECT_EQ(knob.integerAttribute("bad", 20), 20);
    EXPECT_EQ(knob.integerAttribute("path", -1), -1);
    // The right edge is 186 + 45 = 231 and the bottom edge is 163 + 12 = 175.
    EXPECT_EQ(knob.sizeRectangle(), CRectangle(186, 163, 231, 175));
    EXPECT_EQ(knob.rectangleAttribute("missing"), CRectangle());

    CPosition point(9, 9);
    EXPECT_TRUE(knob.pointAttribute("offset", point));
    EXPECT_EQ(point, CPosition(74, 15));
    // The result tells whether the attribute is present, not whether it could be read: "x" returns
    // true and sets the point to 0,0. A missing attribute returns false and leaves the point as it
    // was, which is why it is set to 9,9 again first.
    EXPECT_TRUE(knob.pointAttribute("bad", point));
    EXPECT_EQ(point, CPosition(0, 0));
    point = CPosition(9, 9);
    EXPECT_FALSE(knob.pointAttribute("missing", point));
    EXPECT_EQ(point, CPosition(9, 9));

    CColor colour;
    EXPECT_TRUE(knob.colourAttribute("bgcolor", colour));
    // Each pair of digits is one channel, 0x98 = 152, and alpha is 255 although the text does not
    // give it.
    EXPECT_EQ(colour, CColor(152, 152, 152, 255));
    // Unlike a point, a colour that is present but cannot be read returns false.
    EXPECT_FALSE(knob.colourAttribute("mask", colour));
    EXPECT_FALSE(knob.colourAttribute("missing", colour));

    EXPECT_TRUE(knob.hasFlag("style", "transparent"));
    EXPECT_FALSE(knob.hasFlag("style", "horizontal"));
    EXPECT_FALSE(knob.hasFlag("missing", "transparent"));
}

TEST_F(SkinFixture, TemplatesAreFoundByNameAmongTopLevelElements)
{
    SkinDocumentRoot& root = load("<skin><view><template name='Inner'/></view>"
                                  "<knob name='Main'/><template name='Main' size='0,0,5,5'/>"
                                  "<template name='Main'/><template/></skin>");
    SkinNode* found = root.findTemplate("Main");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind(), kSkinTemplate);
    // The "skin" level vanishes, so the top level holds the view, the knob and then the templates.
    // The knob at index 1 has the right name but the wrong kind, and of the two templates named
    // "Main" the first wins.
    EXPECT_EQ(found, root.child(2));
    EXPECT_EQ(root.findTemplate("Inner"), nullptr);
    EXPECT_EQ(root.findTemplate("main"), nullptr);
    // The last template has no name, and an empty search text must not match it.
    EXPECT_EQ(root.findTemplate(""), nullptr);
    EXPECT_EQ(root.findTemplate(nullptr), nullptr);
}

TEST_F(SkinFixture, BitmapsAreFoundOnlyInTheFirstResourcesElement)
{
    SkinDocumentRoot& root = load("<bitmap name='outside'/>"
                                  "<template name='T'><resources><bitmap name='inTemplate'/></resources></template>"
                                  "<resources><bitmap name='a' path='1'/><font><bitmap name='nested'/></font>"
                                  "<knob name='knob'/><bitmap name='a' path='2'/></resources>"
                                  "<resources><bitmap name='second'/></resources>");
    SkinBitmapNode* a = root.findBitmap("a");
    ASSERT_NE(a, nullptr);
    // Path 1 shows that the first of the two bitmaps named "a" was taken.
    EXPECT_EQ(a->integerAttribute("path", -1), 1);
    EXPECT_EQ(root.findBitmap("a"), a);
    // Each name fails for its own reason: outside any resources, in resources that are not at top
    // level, one level too deep, not a bitmap, in a later resources element, wrong case, and
    // empty.
    for (const char* never : {"outside", "inTemplate", "nested", "knob", "second", "A", ""}) {
        EXPECT_EQ(root.findBitmap(never), nullptr) << never;
    }
    EXPECT_EQ(root.findBitmap(nullptr), nullptr);
}

TEST_F(SkinFixture, BitmapLookupWithoutResourcesFindsNothing)
{
    SkinDocumentRoot& root = load("<template name='T'/><bitmap name='a'/>");
    EXPECT_EQ(root.findBitmap("a"), nullptr);
    // Asked twice so that a lookup after a failed one is covered too.
    EXPECT_EQ(root.findBitmap("a"), nullptr);
}

TEST_F(SkinFixture, NearestFontGovernsWithoutMerging)
{
    SkinDocumentRoot& root = load("<template name='T'><knob name='bare'/>"
                                  "<font face='NormalBig' color='red' style='bold underline'>"
                                  "<edit name='outer'/>"
                                  "<view><font style='italic'><text name='inner'/></font></view>"
                                  "</font></template>");
    SkinNode& tmpl = *root.findTemplate("T");
    // A node with no font element above it gets null, not a default description.
    EXPECT_EQ(tmpl.child(0)->fontFor(), nullptr);

    SkinNode& outerFont = *tmpl.child(1);
    const SkinFontDesc* outer = outerFont.child(0)->fontFor();
    ASSERT_NE(outer, nullptr);
    // The flags report face and colour only. The style is given as well but has no flag here and
    // shows up in styleBits.
    EXPECT_EQ(outer->flags, kSkinFontHasFace | kSkinFontHasColour);
    EXPECT_EQ(outer->faceIndex, 2);
    EXPECT_EQ(outer->colour, CColor(255, 0, 0, 255));
    EXPECT_EQ(outer->styleBits, kFontStyleBold | kFontStyleUnderline);
    // The font node itself counts as the nearest, and later lookups give the same description.
    EXPECT_EQ(outerFont.fontFor(), outer);

    // The path leads through the view and the inner font to the text node.
    const SkinFontDesc* inner = outerFont.child(1)->child(0)->child(0)->fontFor();
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, outer);
    // The inner font gives only a style. Face and colour stay unset instead of being taken from
    // the outer font, which has both.
    EXPECT_EQ(inner->flags, 0);
    EXPECT_EQ(inner->faceIndex, 0);
    EXPECT_EQ(inner->colour, CColor());
    EXPECT_EQ(inner->styleBits, kFontStyleItalic);
}

TEST_F(SkinFixture, FontFaceOutsideTheEightNamesLeavesTheControlsOwnFont)
{
    SkinDocumentRoot& root = load("<font face='Arial' color='blue'><knob/></font><font face='Symbol'/>");
    const SkinFontDesc* unknown = root.child(0)->child(0)->fontFor();
    ASSERT_NE(unknown, nullptr);
    // The description exists, but its flags are 0: neither the face "Arial" nor the colour text
    // "blue" was taken over.
    EXPECT_EQ(unknown->flags, 0);
    const SkinFontDesc* symbol = root.child(1)->fontFor();
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->flags, kSkinFontHasFace);
    // The index counts from zero, so the last of the eight names has 7.
    EXPECT_EQ(symbol->faceIndex, 7);
}

TEST_F(SkinFixture, FailedParseKeepsThePreviousDocument)
{
    // Kept as a pointer so that the loop can check identity: a failed parse must leave this very
    // object in place, not an equal copy. After the successful parse below it must not be used
    // again.
    SkinDocumentRoot* first = &load(kSmallSkin);
    ASSERT_NE(first->findTemplate("ReverbEditor"), nullptr);

    // An element left open, an end tag that does not match, an attribute without a value, and a
    // document type declaration.
    for (const char* bad : {"<skin><template name='Other'>", "<skin></template>", "<a b/>", "<!DOCTYPE x>"}) {
        EXPECT_FALSE(skin->parse(bad, std::strlen(bad))) << bad;
        EXPECT_EQ(skin->documentRoot(), first) << bad;
        EXPECT_NE(first->findTemplate("ReverbEditor"), nullptr) << bad;
    }

    const char replacement[] = "<template name='Other'/>";
    // A length of 0 does not mean empty text here: the document is read from the zero-terminated
    // string, as the template found below shows.
    EXPECT_TRUE(skin->parse(replacement, 0));
    ASSERT_NE(skin->documentRoot(), nullptr);
    EXPECT_EQ(skin->documentRoot()->findTemplate("ReverbEditor"), nullptr);
    EXPECT_NE(skin->documentRoot()->findTemplate("Other"), nullptr);
}

TEST_F(SkinFixture, NewSkinHasNoDocumentAndAnEmptyTextMakesAnEmptyOne)
{
    EXPECT_EQ(skin->documentRoot(), nullptr);
    EXPECT_TRUE(skin->parse("  <!-- nothing -->  ", 0));
    // Text without elements still makes a root, so a null root means that no document has been
    // loaded.
    ASSERT_NE(skin->documentRoot(), nullptr);
    EXPECT_EQ(skin->documentRoot()->childCount(), 0);
}

TEST_F(SkinFixture, ShippedLayoutReadsAsTheEditorNeedsIt)
{
    SkinDocumentRoot& root = load(kSmallSkin);
    SkinNode* tmpl = root.findTemplate("ReverbEditor");
    ASSERT_NE(tmpl, nullptr);
    EXPECT_STREQ(tmpl->attribute("background"), "bmBackground");
    EXPECT_EQ(tmpl->sizeRectangle(), CRectangle());
    // The template's children are the font, which holds a knob and an edit field, and the vumeter.
    EXPECT_EQ(shape(*tmpl), "2[10(Mix) 9(Mix)] 12(VuL)");

    SkinNode& knob = *tmpl->child(0)->child(0);
    EXPECT_EQ(knob.sizeRectangle(), CRectangle(711, 155, 751, 194));
    EXPECT_FLOAT_EQ(knob.numberAttribute("defaultval", 0.5f), 0.4f);
    // The control's "bitmap" text leads to the declaring node, whose "path" holds the resource
    // number.
    SkinBitmapNode* strip = root.findBitmap(knob.attribute("bitmap"));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->integerAttribute("path", -1), 2001);
    CColor mask;
    EXPECT_TRUE(strip->colourAttribute("mask", mask));
    EXPECT_EQ(mask, CColor(255, 0, 255, 255));

    const SkinFontDesc* font = tmpl->child(0)->child(1)->fontFor();
    ASSERT_NE(font, nullptr);
    // "NormalSmaller" has index 5 among the face names.
    EXPECT_EQ(font->faceIndex, 5);
    // The vumeter follows the closed font element, so that font does not govern it.
    EXPECT_EQ(tmpl->child(1)->fontFor(), nullptr);
    // The element has no "numled", so the caller's default is returned.
    EXPECT_EQ(tmpl->child(1)->integerAttribute("numled", 20), 20);
}

TEST(SkinTreeBuilder, EndOfAnElementClimbsToItsParentAndSkinAddsNoLevel)
{
    SkinTreeBuilder builder;
    SkinDocumentRoot* root = builder.root();
    EXPECT_EQ(builder.currentNode(), root);
    // Null stands for an element without attributes.
    builder.beginElement("template", nullptr);
    SkinNode* tmpl = builder.currentNode();
    EXPECT_EQ(tmpl->parent(), root);
    builder.beginElement("skin", nullptr);
    EXPECT_EQ(builder.currentNode(), tmpl);
    builder.beginElement("knob", nullptr);
    // The open "skin" element is not a parent: the knob hangs directly below the template.
    EXPECT_EQ(builder.currentNode()->parent(), tmpl);
    builder.endElement("knob");
    // The end of a "skin" must not climb, as its start went down no level. The name passed in is
    // what tells the two cases apart, so start and end calls need matching names.
    builder.endElement("skin");
    EXPECT_EQ(builder.currentNode(), tmpl);
    builder.endElement("template");
    EXPECT_EQ(builder.currentNode(), root);
    // A stray end at the top stays at the root.
    builder.endElement("template");
    EXPECT_EQ(builder.currentNode(), root);

    // Ownership of the tree moves to the caller and the builder is left without a root.
    std::unique_ptr<SkinDocumentRoot> taken = builder.takeRoot();
    EXPECT_EQ(taken.get(), root);
    EXPECT_EQ(builder.root(), nullptr);
}

TEST(SkinTreeBuilder, NodeReleasesItsAttributesWhenDestroyed)
{
    const char* names[] = {"name"};
    const char* values[] = {"x"};
    auto* attributes = new SkinAttributes(1, names, values);
    {
        // The inner block destroys the builder, and with it the tree, before the count is read
        // again.
        SkinTreeBuilder builder;
        builder.beginElement("knob", attributes);
        // One reference belongs to the test from creation and one to the node. When the node goes,
        // the count returns to 1 and the test's release frees the object.
        EXPECT_EQ(attributes->referenceCount(), 2);
    }
    EXPECT_EQ(attributes->referenceCount(), 1);
    attributes->release();
}

TEST(SharedSkin, LastReleaseClearsTheSharedPointer)
{
    Skin* skin = new Skin();
    // Setting the shared pointer adds no reference: the count goes 1, 2 with retain, 1 with the
    // first release and 0 with the second, and at that point shared() turns null. The pointer must
    // therefore be backed by a reference held elsewhere.
    Skin::setShared(skin);
    skin->retain();
    skin->release();
    EXPECT_EQ(Skin::shared(), skin);
    skin->release();
    EXPECT_EQ(Skin::shared(), nullptr);

    // Another skin going away leaves the shared one alone.
    Skin* shared = new Skin();
    Skin::setShared(shared);
    (new Skin())->release();
    // Only the release of the very skin that is shared may clear the pointer, as the next two
    // lines confirm.
    EXPECT_EQ(Skin::shared(), shared);
    shared->release();
    EXPECT_EQ(Skin::shared(), nullptr);
}
