#pragma once

#include <cstdint>

// The button-and-modifier word that all mouse handling of the library uses.
inline constexpr int32_t kButtonLeft = 1; // the logical primary button
inline constexpr int32_t kButtonMiddle = 2;
inline constexpr int32_t kButtonRight = 4; // the logical secondary button
inline constexpr int32_t kModifierShift = 8;
inline constexpr int32_t kModifierControl = 16;
inline constexpr int32_t kModifierAlt = 32;
inline constexpr int32_t kModifierFourth = 64; // never set on this platform
inline constexpr int32_t kModifierMask = kModifierShift | kModifierControl | kModifierAlt | kModifierFourth;

// Passed for the button word when the caller does not know the buttons: the
// receiver reads the current state itself.
inline constexpr int32_t kButtonsUnknown = -1;
