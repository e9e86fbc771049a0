#pragma once

#include <cstdint>

// A colour of the view library. The fourth byte travels with the colour and takes
// part in comparisons, but never in drawing: that is how the transparency key can
// differ from white.
struct CColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t fourth = 0;

    constexpr CColor() = default;
    constexpr CColor(uint8_t r, uint8_t g, uint8_t b, uint8_t f) : red(r), green(g), blue(b), fourth(f) {}

    // Lowest byte red, then green, blue and the fourth byte.
    static constexpr CColor fromWord(uint32_t word)
    {
        return CColor(uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24));
    }

    // The platform colour value (COLORREF layout): the fourth byte is dropped.
    constexpr uint32_t platformValue() const
    {
        return uint32_t(red) + uint32_t(green) * 256u + uint32_t(blue) * 65536u;
    }

    constexpr bool operator==(const CColor&) const = default;
};

// The library's named colours, as 32-bit words (lowest byte red).
namespace NamedColourWords {
inline constexpr uint32_t kTransparencyKey = 0x00FFFFFFu;
inline constexpr uint32_t kBlack = 0xFF000000u;
inline constexpr uint32_t kWhite = 0xFFFFFFFFu;
inline constexpr uint32_t kGrey = 0xFF7F7F7Fu;
inline constexpr uint32_t kRed = 0xFF0000FFu;
inline constexpr uint32_t kGreen = 0xFF00FF00u;
inline constexpr uint32_t kBlue = 0xFFFF0000u;
inline constexpr uint32_t kYellow = 0xFF00FFFFu;
inline constexpr uint32_t kMagenta = 0xFFFF00FFu;
inline constexpr uint32_t kCyan = 0xFFFFFF00u;
}

inline constexpr CColor kTransparencyKeyCColor = CColor::fromWord(NamedColourWords::kTransparencyKey);
inline constexpr CColor kBlackCColor = CColor::fromWord(NamedColourWords::kBlack);
inline constexpr CColor kWhiteCColor = CColor::fromWord(NamedColourWords::kWhite);
inline constexpr CColor kGreyCColor = CColor::fromWord(NamedColourWords::kGrey);
inline constexpr CColor kRedCColor = CColor::fromWord(NamedColourWords::kRed);
inline constexpr CColor kGreenCColor = CColor::fromWord(NamedColourWords::kGreen);
inline constexpr CColor kBlueCColor = CColor::fromWord(NamedColourWords::kBlue);
inline constexpr CColor kYellowCColor = CColor::fromWord(NamedColourWords::kYellow);
inline constexpr CColor kMagentaCColor = CColor::fromWord(NamedColourWords::kMagenta);
inline constexpr CColor kCyanCColor = CColor::fromWord(NamedColourWords::kCyan);
