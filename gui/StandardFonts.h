#pragma once

#include <cstdint>

// The library's eight standard fonts by index; skins name them by index.
struct StandardFont {
    const char* face;
    int32_t sizePixels;
    bool alwaysBold;
    bool decorative;
};

inline constexpr int32_t kStandardFontCount = 8;

inline constexpr StandardFont kStandardFonts[kStandardFontCount] = {
    {"Arial", 12, true, false},  {"Arial", 18, false, false}, {"Arial", 14, false, false}, {"Arial", 12, false, false},
    {"Arial", 11, false, false}, {"Arial", 10, false, false}, {"Arial", 9, false, false},  {"Symbol", 13, false, true},
};

// Font style bits.
inline constexpr int32_t kFontStyleBold = 1;
inline constexpr int32_t kFontStyleItalic = 2;
inline constexpr int32_t kFontStyleUnderline = 4;
