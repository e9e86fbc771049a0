// Typed text for any parameter, and the switch-word parser, on any bytes: no crash, no read
// past the text, and the stored value stays finite.

#include "effect/ParameterText.h"
#include "effect/SonavillaEffect.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int32_t index = data[0] % 24;
    std::vector<char> text(data + 1, data + size);
    text.push_back('\0');

    bool on = false;
    parseSwitchText(text.data(), on);

    SonavillaEffect effect(nullptr);
    effect.parameterFromText(index, text.data());
    if (!std::isfinite(effect.parameterValue(index)))
        std::abort();
    return 0;
}
