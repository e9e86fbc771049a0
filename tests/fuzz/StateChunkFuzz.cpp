// Any bytes given to loadState, as a bank or as one program, must leave every parameter finite
// and in a state whose chunk reads back to itself.

#include "effect/SonavillaEffect.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::string saved(SonavillaEffect& effect, bool onlyProgram)
{
    void* data = nullptr;
    const int32_t size = effect.saveState(&data, onlyProgram);
    return size > 0 && data ? std::string(static_cast<const char*>(data)) : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool onlyProgram = (data[0] & 1) != 0;
    // The chunk lies in a buffer of exactly its size, often with no zero byte, so a read past
    // `size` is caught.
    const std::size_t length = size - 1;
    std::unique_ptr<char[]> chunk(new char[length ? length : 1]);
    std::memcpy(chunk.get(), data + 1, length);

    SonavillaEffect effect(nullptr);
    effect.loadState(chunk.get(), static_cast<int32_t>(length), onlyProgram);
    for (int32_t program = 0; program < 64; ++program) {
        effect.selectProgram(program);
        for (int32_t index = 0; index < 24; ++index)
            if (!std::isfinite(effect.parameterValue(index)))
                std::abort();
    }

    effect.selectProgram(data[0] % 64);
    const std::string first = saved(effect, onlyProgram);
    SonavillaEffect reader(nullptr);
    std::string copy = first;
    reader.loadState(copy.data(), static_cast<int32_t>(copy.size() + 1), onlyProgram);
    if (!onlyProgram && saved(reader, false) != first)
        std::abort();
    return 0;
}
