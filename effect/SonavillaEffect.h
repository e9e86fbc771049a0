#pragma once

#include "effect/NimbulusEffect.h"

// The product: the reverb under its own identifier, names and category.
class SonavillaEffect : public NimbulusEffect {
public:
    explicit SonavillaEffect(HostCallback hostCallback);

    bool effectName(char* text) override;
    bool vendorName(char* text) override;
    bool productName(char* text) override;
    std::int32_t vendorVersion() override;
    OrvWord vendorSpecific(std::int32_t index, OrvWord value, void* pointer, float opt) override;
    std::int32_t effectCategory() override;
};
