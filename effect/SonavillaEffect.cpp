#include "effect/SonavillaEffect.h"

#include "editor/EditorBase.h"
#include "host/PluginEntry.h"

#if defined(_WIN32)
#include "editor/ReverbEditor.h"
#endif

#include <cstring>
#include <new>

namespace {

constexpr const char* kProductName = "Sonavilla";
constexpr const char* kVendorName = "Brackmoor Media Technologies";
constexpr int32_t kVendorVersion = 1000;
constexpr int32_t kCategory = 6;

// The host's vendor-specific message for a turn of the mouse wheel.
constexpr int32_t kWheelIndex = fourCharCode("bkMW");
constexpr int32_t kWheelValue = fourCharCode("Whee");

} // namespace

SonavillaEffect::SonavillaEffect(HostCallback hostCallback) : NimbulusEffect(hostCallback)
{
    assignEffectId(fourCharCode("Snvl"));
#if defined(_WIN32)
    // The editor attaches itself to the effect, which owns it from then on; without one
    // the effect works all the same.
    new (std::nothrow) ReverbEditor(this);
#endif
}

SonavillaEffect::~SonavillaEffect()
{
    if (editor != nullptr && editor->hasWindow())
        editor->closeWindow();
}

void SonavillaEffect::setParameterValue(int32_t index, float value)
{
    NimbulusEffect::setParameterValue(index, value);
#if defined(_WIN32)
    // The value the effect now holds: one it refused (not a number) leaves the old one. Only
    // an editor with a window hears of changes; a plain editor base has no such operation.
    if (auto* windowed = dynamic_cast<GuiEditorBase*>(editor))
        windowed->parameterChanged(index, parameterValue(index));
#endif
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

int32_t SonavillaEffect::vendorVersion()
{
    return kVendorVersion;
}

int32_t SonavillaEffect::effectCategory()
{
    return kCategory;
}

OrvWord SonavillaEffect::vendorSpecific(int32_t index, OrvWord value, void*, float opt)
{
    if (editor == nullptr || index != kWheelIndex || value != kWheelValue)
        return 0;
    return editor->wheelTurned(opt) ? 1 : 0;
}

EffectBase* createPluginEffect(HostCallback host)
{
    return new (std::nothrow) SonavillaEffect(host);
}
