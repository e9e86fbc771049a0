#pragma once

#include "effect/NimbulusEffect.h"

// The product: the reverb under its own identifier, names and category, with its graphical
// editor (Windows only), which hears of every parameter change.
class SonavillaEffect : public NimbulusEffect {
public:
    explicit SonavillaEffect(HostCallback hostCallback);
    // Closes an editor window the host left open while the whole effect still exists.
    ~SonavillaEffect() override;

    void setParameterValue(int32_t index, float value) override;

    bool effectName(char* text) override;
    bool vendorName(char* text) override;
    bool productName(char* text) override;
    int32_t vendorVersion() override;
    OrvWord vendorSpecific(int32_t index, OrvWord value, void* pointer, float opt) override;
    int32_t effectCategory() override;
};
