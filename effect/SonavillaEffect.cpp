#include "effect/SonavillaEffect.h"

#include "editor/EditorBase.h"
#include "host/PluginEntry.h"

#include <cstring>
#include <new>

namespace {

constexpr const char* kProductName = "Sonavilla";
constexpr const char* kVendorName = "Brackmoor Media Technologies";
constexpr std::int32_t kVendorVersion = 1000;
constexpr std::int32_t kCategory = 6;

// The host's vendor-specific message for a turn of the mouse wheel.
constexpr std::int32_t kWheelIndex = fourCharCode("bkMW");
constexpr std::int32_t kWheelValue = fourCharCode("Whee");

} // namespace

SonavillaEffect::SonavillaEffect(HostCallback hostCallback)
    : NimbulusEffect(hostCallback)
{
    assignEffectId(fourCharCode("Snvl"));
}

bool SonavillaEffect::effectName(char* text)
{
    if (text == nullptr)
        return false;
    std::strcpy(text, kProductName);
    return true;
}

bool SonavillaEffect::vendorName(char* text)
{
    if (text != nullptr)
        std::strcpy(text, kVendorName);
    return true;
}

bool SonavillaEffect::productName(char* text)
{
    if (text == nullptr)
        return false;
    std::strcpy(text, kProductName);
    return true;
}

std::int32_t SonavillaEffect::vendorVersion()
{
    return kVendorVersion;
}

std::int32_t SonavillaEffect::effectCategory()
{
    return kCategory;
}

OrvWord SonavillaEffect::vendorSpecific(std::int32_t index, OrvWord value, void*, float opt)
{
    if (editor == nullptr || index != kWheelIndex || value != kWheelValue)
        return 0;
    return editor->wheelTurned(opt) ? 1 : 0;
}

EffectBase* createPluginEffect(HostCallback host)
{
    return new (std::nothrow) SonavillaEffect(host);
}
