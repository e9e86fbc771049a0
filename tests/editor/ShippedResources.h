/*
 * Compares the text of a skin or parameter-structure document with constant tables, entry by entry
 * and in document order. Each expect function parses the text into a tree, asserts the outer
 * structure and the number of children, and then checks attributes as exact text. The tables
 * depend on each other: a control names its bitmap by a name from the bitmap table, whose numbers
 * must reappear as "path" texts in the skin. A failed ASSERT returns only from the expect function
 * it stands in, so the calling test carries on after it.
 */
#pragma once

// What the plug-in's two documents must hold, checked the same way on the files in the source
// tree and on the resources of the built library.

#include "tests/editor/XmlTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shipped {

// The name links three places: the skin's "bitmap" element, the file name with ".bmp" added, and
// the controls that refer to it. Width and height are those of the whole picture, so for a knob
// they cover the full strip of frames.
struct BitmapEntry {
    const char* name;
    // Compared with the skin's "path" attribute after conversion to text, and with the number at
    // the start of the matching line in the resource script.
    int resourceId;
    int width;
    // For the knob strips this is a multiple of the height of the knobs that use them: 3250 / 50,
    // 2600 / 40 and 2535 / 39 each give 65 frames. Changing a knob's height in kControls without
    // its strip breaks that relation, and no check here compares the two.
    int height;
};

// The order must match the "bitmap" elements in the skin, because the check pairs them by index.
// An entry added here also needs its line in the resource script and its picture file, since the
// tests for those walk this same table.
inline constexpr BitmapEntry kBitmaps[] = {
    {"bmBackground", 2000, 860, 238}, {"fsKnobBig", 2001, 57, 3250},    {"fsKnobMedium", 2002, 44, 2600},
    {"fsKnobSmall1", 2003, 40, 2535}, {"fsKnobSmall2", 2004, 40, 2535}, {"bmButtonHold", 2005, 23, 46},
    {"bmButton", 2006, 23, 46},       {"bmButton2", 2007, 21, 42},      {"bmVuOff", 2008, 12, 105},
    {"bmVuOn", 2009, 12, 105},        {"bmAbout", 2010, 372, 208},
};

// One element of the template, in document order. Empty texts stand for an absent attribute.
struct ControlEntry {
    // Selects the extra checks made at the end of expectShippedSkin, such as "onoff" for a switch,
    // besides being the expected element name.
    const char* element;
    // Not unique: a knob and the edit field below it share a name, as the two "Mix" entries do.
    // Entries are therefore matched by position and not looked up by name.
    const char* name;
    // Left, top, width and height. "711,155,40,39" covers x from 711 to 751 and y from 155 to 194.
    const char* size;
    const char* bitmap;
    // Compared as text and not as a number, so "0.0" in the table does not match "0" in the
    // document.
    const char* defaultValue;
    const char* tip;
};

// Reordering the skin's elements, even without moving anything on screen, needs the same
// reordering here. With an entry missing on one side the count check stops the comparison, so that
// the remaining entries are not all reported as shifted by one.
inline constexpr ControlEntry kControls[] = {
    {"knob", "Mix", "711,155,40,39", "fsKnobSmall2", "0.4", "Balance of original and effected signal"},
    {"edit", "Mix", "719,197,32,12", "", "", ""},
    {"switch", "SendMode", "701,211,23,23", "bmButton2", "", "Activate when used as a send effect (Mix 100%)"},
    {"knob", "EnvAmount", "539,85,40,39", "fsKnobSmall1", "0.0", ""},
    {"edit", "EnvAmount", "538,127,45,12", "", "", ""},
    {"knob", "EnvAttack", "589,85,40,39", "fsKnobSmall1", "0.0", ""},
    {"edit", "EnvAttack", "589,127,45,12", "", "", ""},
    {"knob", "EnvRelease", "639,85,40,39", "fsKnobSmall1", "0.0", ""},
    {"edit", "EnvRelease", "640,127,45,12", "", "", ""},
    {"knob", "Predelay", "126,105,44,40", "fsKnobMedium", "0.0", "Initial delay before reverb occurs"},
    {"edit", "Predelay", "123,148,45,12", "", "", ""},
    {"knob", "Time", "180,100,57,50", "fsKnobBig", "0.565", "Overall reverb time"},
    {"edit", "Time", "186,163,45,12", "", "", ""},
    {"knob", "Size", "247,105,44,40", "fsKnobMedium", "0.0", "Size of simulated space"},
    {"edit", "Size", "249,148,45,12", "", "", ""},
    {"knob", "Diffusion", "297,105,44,40", "fsKnobMedium", "0.5", "Nature of surfaces in simulated space"},
    {"edit", "Diffusion", "301,148,45,12", "", "", ""},
    {"knob", "Width", "347,105,44,40", "fsKnobMedium", "1.0", "Width of stereo simulation"},
    {"edit", "Width", "351,148,40,12", "", "", ""},
    {"switch", "Hold", "199,190,23,23", "bmButtonHold", "", "Hold reverb signal forever"},
    {"knob", "Quality", "300,32,40,39", "fsKnobSmall1", "1.0", ""},
    {"edit", "Quality", "253,45,32,12", "", "", ""},
    {"switch", "QualityExport", "354,40,23,23", "bmButton", "", "Always use maximum quality during export"},
    {"edit", "Seed", "330,197,45,12", "", "", ""},
    {"switch", "SeedTrigger", "300,190,23,23", "bmButton", "", "Generate a new simulation variation"},
    {"knob", "HighshelfFreq", "14,56,40,39", "fsKnobSmall2", "1.0", "Trims high frequencies before reverb"},
    {"edit", "HighshelfFreq", "10,98,45,12", "", "", ""},
    {"knob", "HighshelfGain", "60,56,40,39", "fsKnobSmall2", "0.75", "Trims high frequencies before reverb"},
    {"edit", "HighshelfGain", "60,98,45,12", "", "", ""},
    {"knob", "LowshelfFreq", "14,155,40,39", "fsKnobSmall2", "0.0", "Trims low frequencies before reverb"},
    {"edit", "LowshelfFreq", "10,197,45,12", "", "", ""},
    {"knob", "LowshelfGain", "60,155,40,39", "fsKnobSmall2", "0.75", "Trims low frequencies before reverb"},
    {"edit", "LowshelfGain", "60,197,45,12", "", "", ""},
    {"knob", "CornerFreqHigh", "411,56,40,39", "fsKnobSmall2", "1.0", "Trims decay of high frequencies"},
    {"edit", "CornerFreqHigh", "410,98,45,12", "", "", ""},
    {"knob", "ProportionalTimeHigh", "461,56,40,39", "fsKnobSmall2", "0.625", "Trims decay of high frequencies"},
    {"edit", "ProportionalTimeHigh", "461,98,45,12", "", "", ""},
    {"knob", "CornerFreqLow", "411,155,40,39", "fsKnobSmall2", "0.0", "Trims decay of low frequencies"},
    {"edit", "CornerFreqLow", "410,197,45,12", "", "", ""},
    {"knob", "ProportionalTimeLow", "461,155,40,39", "fsKnobSmall2", "0.625", "Trims decay of low frequencies"},
    {"edit", "ProportionalTimeLow", "461,197,45,12", "", "", ""},
    {"vumeter", "VuL", "718,36,12,105", "bmVuOn", "", ""},
    {"vumeter", "VuR", "732,36,12,105", "bmVuOn", "", ""},
    {"clipmark", "ClipL", "718,143,12,3", "", "", "Clipped: click to clear"},
    {"clipmark", "ClipR", "732,143,12,3", "", "", "Clipped: click to clear"},
    {"view", "about", "525,190,160,23", "bmAbout", "", ""},
    {"envelope", "Envelope", "541,30,138,40", "", "", ""},
    {"view", "ProgramName", "523,159,166,12", "", "", "Program: the wheel steps through them"},
    {"view", "Programs", "523,171,166,10", "", "", "Choose a program"},
    {"knob", "SurroundDistance", "794,68,40,39", "fsKnobSmall1", "0.5", "Listener position between front and rear"},
    {"edit", "SurroundDistance", "794,110,40,12", "", "", ""},
    {"knob", "SurroundBalance", "794,155,40,39", "fsKnobSmall1", "0.5", "Balance between front and rear"},
    {"edit", "SurroundBalance", "794,197,40,12", "", "", ""},
    {"switch", "SurroundRotate", "830,32,23,23", "bmButton", "0.0", "Rotate sound field through 90 degrees"},
    {"edit", "Tooltip", "129,221,250,12", "", "", ""},
};

// All members are text because they are compared with attribute values directly. An empty
// shortName or style means that the attribute is absent or empty.
struct ParamEntry {
    const char* group; // empty: directly in the outer element
    const char* name;
    const char* shortName;
    const char* style;
    // The numbers do not follow the order of the table: the first group starts with 12, 13, 10,
    // 11. Together the entries use 0 to 22 once each.
    const char* id;
};

// Listed in the order in which the document is flattened, with a group's members following each
// other. The same name may occur in different groups with different meaning, and short names
// repeat too: "HFrq" stands under both "Input Filters" and "Damping", so an entry is only clear
// together with its group.
inline constexpr ParamEntry kParams[] = {
    {"", "Mix", "", "", "0"},
    {"Input Filters", "High Shelf Frequency", "HFrq", "", "12"},
    {"Input Filters", "High Shelf Gain", "HGai", "", "13"},
    {"Input Filters", "Low Shelf Frequency", "LFrq", "", "10"},
    {"Input Filters", "Low Shelf Gain", "LGai", "", "11"},
    {"Reverb Character", "Efficiency", "Eff", "", "7"},
    {"Reverb Character", "Predelay", "PreD", "", "9"},
    {"Reverb Character", "Time", "", "", "1"},
    {"Reverb Character", "Size", "", "", "6"},
    {"Reverb Character", "Diffusion", "Diffu", "", "19"},
    {"Reverb Character", "Width", "Widt", "", "8"},
    {"Reverb Character", "Hold", "", "switch", "15"},
    {"Reverb Character", "Variation", "Var", "", "14"},
    {"Damping", "High Frequency", "HFrq", "", "4"},
    {"Damping", "High Amount", "HAmt", "", "5"},
    {"Damping", "Low Frequency", "LFrq", "", "2"},
    {"Damping", "Low Amount", "LAmt", "", "3"},
    {"Envelope", "Amount", "Amou", "", "16"},
    {"Envelope", "Attack", "Atta", "", "17"},
    {"Envelope", "Release", "Rele", "", "18"},
    {"Surround", "Rotation", "Rota", "switch", "22"},
    {"Surround", "Position", "Pos", "", "21"},
    {"Surround", "Balance", "Bal", "", "20"},
};

// Looks at direct children only and returns the first match, or null when there is none. The
// pointer leads into the node's own list, so it is valid only while that node lives and its
// children stay unchanged.
inline const XmlNode* firstChild(const XmlNode& node, const std::string& name)
{
    for (const XmlNode& c : node.children) {
        if (c.name == name) {
            return &c;
        }
    }
    return nullptr;
}

// The skin document: its bitmaps and the "ReverbEditor" template, element by element.
inline void expectShippedSkin(const std::string& text)
{
    XmlNode root;
    std::string error;
    std::vector<std::string> texts;
    ASSERT_TRUE(parseXmlTree(text, root, error, &texts)) << error;
    // The message is evaluated only when the check fails, which means that the list has at least
    // one element and front() may be called.
    EXPECT_TRUE(texts.empty()) << "text outside markup: " << texts.front();
    // The count is asserted before the element is used, since indexing an empty list would be
    // undefined. The same pattern guards the bitmaps, the template's single font and the controls
    // below.
    ASSERT_EQ(root.children.size(), 1u);
    const XmlNode& skin = root.children[0];
    ASSERT_EQ(skin.name, "skin");
    // skin, template, font, control: the levels the skin needs.
    EXPECT_LE(skin.depth() + 1, 4);

    const XmlNode* resources = firstChild(skin, "resources");
    ASSERT_NE(resources, nullptr);
    ASSERT_EQ(resources->children.size(), std::size(kBitmaps));
    for (std::size_t i = 0; i < std::size(kBitmaps); ++i) {
        const XmlNode& b = resources->children[i];
        EXPECT_EQ(b.name, "bitmap");
        EXPECT_EQ(b.attributeOr("name"), kBitmaps[i].name);
        EXPECT_EQ(b.attributeOr("path"), std::to_string(kBitmaps[i].resourceId)) << kBitmaps[i].name;
        // No shipped bitmap may carry a mask, so the attribute has to be absent and not merely
        // hold some default value.
        EXPECT_EQ(b.attribute("mask"), nullptr) << kBitmaps[i].name;
    }

    const XmlNode* editor = firstChild(skin, "template");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->attributeOr("name"), "ReverbEditor");
    EXPECT_EQ(editor->attributeOr("background"), "bmBackground");
    EXPECT_EQ(editor->attribute("size"), nullptr) << "the background gives the frame its size";
    ASSERT_EQ(editor->children.size(), 1u);
    const XmlNode& font = editor->children[0];
    EXPECT_EQ(font.name, "font");
    EXPECT_EQ(font.attributeOr("face"), "NormalSmaller");

    // All controls sit directly in the one font element. A control placed beside the font,
    // straight in the template, would already fail the single-child check above.
    ASSERT_EQ(font.children.size(), std::size(kControls));
    for (std::size_t i = 0; i < std::size(kControls); ++i) {
        const ControlEntry& want = kControls[i];
        const XmlNode& got = font.children[i];
        // Adds the element and its name to each failure in this pass of the loop, because the
        // checks themselves show only the differing texts.
        SCOPED_TRACE(std::string(want.element) + " " + want.name);
        EXPECT_EQ(got.name, want.element);
        EXPECT_EQ(got.attributeOr("name"), want.name);
        EXPECT_EQ(got.attributeOr("size"), want.size);
        EXPECT_EQ(got.attributeOr("bitmap"), want.bitmap);
        EXPECT_EQ(got.attributeOr("defaultval"), want.defaultValue);
        EXPECT_EQ(got.attributeOr("tip"), want.tip);
        EXPECT_TRUE(got.children.empty());
        // Copied into a std::string so that the comparisons below go by content; comparing two
        // char pointers would compare addresses.
        const std::string element = want.element;
        if (element == "edit") {
            EXPECT_EQ(got.attributeOr("style"), "transparent");
            EXPECT_EQ(got.attributeOr("bgcolor"), "#989898");
        } else if (element == "knob") {
            EXPECT_EQ(got.attribute("handle"), nullptr) << "every knob is a filmstrip";
            EXPECT_EQ(got.attribute("style"), nullptr);
        } else if (element == "switch") {
            EXPECT_EQ(got.attributeOr("style"), "onoff");
        } else if (element == "vumeter") {
            EXPECT_EQ(got.attributeOr("background"), "bmVuOff");
            // The attribute may be left out, in which case the fallback "20" satisfies the check,
            // but any other value written in the document fails.
            EXPECT_EQ(got.attributeOr("numled", "20"), "20");
            // Passes when "style" is absent as well as when it holds other words, as only the word
            // "horizontal" is ruled out.
            EXPECT_EQ(got.attributeOr("style").find("horizontal"), std::string::npos);
        } else if (element == "view" && want.name == std::string("about")) {
            // Applies to the "about" view alone. The other views, "ProgramName" and "Programs", go
            // through the common checks only.
            EXPECT_EQ(got.attributeOr("offset"), "74,15");
        }
    }
}

// The parameter-structure document: its groups and parameters in order, CRLF line ends, ASCII.
inline void expectParameterStructure(const std::string& text)
{
    // The raw bytes are checked before parsing, because line ends and byte values have to be
    // judged in the text itself and not in the tree made from it.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where plain char is signed, a byte from 0x80 up would be negative and pass the
        // comparison below, hence the conversion first.
        const auto c = static_cast<unsigned char>(text[i]);
        ASSERT_LT(c, 0x80) << "a byte that is not ASCII at " << i;
        if (c == '\n') {
            // The two branches together require complete pairs: a line feed must follow a carriage
            // return, and a carriage return must precede a line feed. The index tests keep the
            // neighbour inside the text when the character is its first or last.
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a line ending without CR at byte " << i;
        } else if (c == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "a CR alone at byte " << i;
        }
    }

    XmlNode root;
    std::string error;
    std::vector<std::string> texts;
    ASSERT_TRUE(parseXmlTree(text, root, error, &texts)) << error;
    EXPECT_TRUE(texts.empty()) << "text outside markup: " << texts.front();
    ASSERT_EQ(root.children.size(), 1u);
    const XmlNode& outer = root.children[0];
    ASSERT_EQ(outer.name, "ORVParametersStructure");

    // Flattened in document order, each parameter with the group that holds it.
    struct Found {
        std::string group;
        // Points into the tree held by root, which therefore must outlive the list and keep its
        // nodes in place.
        const XmlNode* param;
    };
    std::vector<Found> found;
    int groups = 0;
    for (const XmlNode& child : outer.children) {
        if (child.name == "Group") {
            ++groups;
            // Groups are read one level deep. A group inside a group would be reported here as an
            // element that is not a "Param".
            for (const XmlNode& p : child.children) {
                EXPECT_EQ(p.name, "Param") << "inside group " << child.attributeOr("name");
                found.push_back({child.attributeOr("name"), &p});
            }
        } else {
            EXPECT_EQ(child.name, "Param");
            found.push_back({"", &child});
        }
    }
    // Counts the elements themselves, which the flattened list cannot do: an empty group, or one
    // split in two under the same name, would leave that list unchanged.
    EXPECT_EQ(groups, 5);
    ASSERT_EQ(found.size(), std::size(kParams));
    for (std::size_t i = 0; i < std::size(kParams); ++i) {
        const ParamEntry& want = kParams[i];
        const XmlNode& p = *found[i].param;
        SCOPED_TRACE(want.name);
        EXPECT_EQ(found[i].group, want.group);
        EXPECT_EQ(p.attributeOr("name"), want.name);
        EXPECT_EQ(p.attributeOr("shortName"), want.shortName);
        EXPECT_EQ(p.attributeOr("style"), want.style);
        EXPECT_EQ(p.attributeOr("id"), want.id);
        // The document has just been compared with the table, so this in effect limits the table's
        // short names to five characters. "Diffu" uses all five.
        EXPECT_LE(p.attributeOr("shortName").size(), 5u);
        EXPECT_NE(p.attributeOr("id"), "23") << "Full Quality In Export is not shown to hosts";
    }
}

} // namespace shipped
