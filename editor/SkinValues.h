#pragma once

// The value syntaxes of skin attributes and the skin's own tables: element names, font
// names and colour names. Every reader here takes the attribute's text as it stands.

#include "gui/CColor.h"
#include "gui/CRectangle.h"

#include <cstdint>

// Element kinds; the value is the position of the name in kSkinElementNames.
enum SkinKind : int32_t {
    kSkinOther = -1, // any other name, and the document root
    kSkinResources = 0,
    kSkinBitmap = 1,
    kSkinFont = 2,
    kSkinVariant = 3,
    kSkinView = 4,
    kSkinTemplate = 5,
    kSkinControl = 6,
    kSkinSwitch = 7,
    kSkinText = 8,
    kSkinEdit = 9,
    kSkinKnob = 10,
    kSkinSlider = 11,
    kSkinVumeter = 12,
    kSkinClipmark = 13,
    kSkinEnvelope = 14,
};

inline constexpr int32_t kSkinKindCount = 15;

inline constexpr const char* kSkinElementNames[kSkinKindCount] = {
    "resources", "bitmap", "font", "variant", "view",    "template", "control",  "switch",
    "text",      "edit",   "knob", "slider",  "vumeter", "clipmark", "envelope",
};

// The outer element of a skin; it makes no node wherever it stands.
inline constexpr const char kSkinTransparentElement[] = "skin";

// Kinds from "view" on may make a view; kinds from "control" on are controls.
constexpr bool skinKindMakesView(int32_t kind)
{
    return kind >= kSkinView;
}

constexpr bool skinKindIsControl(int32_t kind)
{
    return kind >= kSkinControl;
}

// The kind an element name stands for, kSkinOther when it is none of the kinds above.
int32_t skinKindOfElement(const char* name);

// "face" names, by standard font index.
inline constexpr int32_t kSkinFontNameCount = 8;
inline constexpr const char* kSkinFontNames[kSkinFontNameCount] = {
    "System", "NormalVeryBig", "NormalBig", "Normal", "NormalSmall", "NormalSmaller", "NormalVerySmall", "Symbol",
};

// The standard font index of a "face" name, or -1 when it is none of the eight.
int32_t skinFontIndex(const char* name);

struct SkinNamedColour {
    const char* name;
    CColor colour;
};

// The only colour names a skin knows; blue and cyan have none.
inline constexpr SkinNamedColour kSkinNamedColours[] = {
    {"black", CColor(0, 0, 0, 255)},       {"white", CColor(255, 255, 255, 255)}, {"gray", CColor(127, 127, 127, 255)},
    {"red", CColor(255, 0, 0, 255)},       {"green", CColor(0, 255, 0, 255)},     {"yellow", CColor(255, 255, 0, 255)},
    {"magenta", CColor(255, 0, 255, 255)},
};

// "%d": optional whitespace, optional sign, decimal digits; the rest is ignored. False when
// there are no digits. A number beyond 32 bits saturates.
bool scanSkinInteger(const char* text, int32_t& value);

// "%f": a decimal floating-point number, read the same whatever the process's locale.
bool scanSkinNumber(const char* text, float& value);

// "%d,%d,%d,%d" as x, y, width, height; numbers that are missing count as 0.
CRectangle scanSkinRectangle(const char* text);

// "%d,%d" as h, v; numbers that are missing count as 0.
CPosition scanSkinPoint(const char* text);

// "#rrggbb" (at least 7 characters, a pair that cannot be read counts 0) or one of the named
// colours, each with the fourth byte 255. False for any other text.
bool scanSkinColour(const char* text, CColor& colour);

// Whether the flag word stands anywhere in the text, case-sensitive.
bool skinFlagHolds(const char* text, const char* flag);
