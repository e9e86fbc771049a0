// A test-only plug-in that allocates in its processing callback: the validator must catch it.

#include "host/EffectBaseExt.h"
#include "host/PluginEntry.h"

#include <new>

namespace {

class AllocatingEffect final : public EffectBaseExt {
public:
    explicit AllocatingEffect(HostCallback hostCallback) : EffectBaseExt(hostCallback, 1, 1) {}

    void processAccumulate(float**, float**, int32_t frames) override
    {
        // Kept through a volatile pointer so the compiler cannot drop the allocation.
        float* volatile scratch = new float[static_cast<std::size_t>(frames) + 1];
        scratch[0] = 1.0f;
        sink = scratch[0];
        delete[] scratch;
    }
    void processOverwrite(float** inputs, float** outputs, int32_t frames) override
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = 0.0f;
        processAccumulate(inputs, outputs, frames);
    }
    volatile float sink = 0.0f;
};

} // namespace

EffectBase* createPluginEffect(HostCallback host)
{
    return new (std::nothrow) AllocatingEffect(host);
}
