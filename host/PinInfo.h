#pragma once
// The host's record describing one audio pin, as far as the effect writes it.

#include <cstddef>
#include <cstdint>

struct PinInfo {
    char pinLabel[64];
    int32_t pinFlags;
    uint8_t unwritten[4];
    char pinShortLabel[8];
};
static_assert(offsetof(PinInfo, pinFlags) == 64);
static_assert(offsetof(PinInfo, pinShortLabel) == 72);
