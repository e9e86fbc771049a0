// A test-only plug-in whose effect overrides nothing but the required processing, so a host
// sees every default answer of the two base classes. It tells the host when it is created and
// destroyed (request codes kCreatedNotice and kDestroyedNotice) so tests can count live effects.

#include "host/EffectBaseExt.h"
#include "host/PluginEntry.h"
#include "tests/host/plugin/MinimalEffectNotices.h"

#include <new>

namespace {

class MinimalEffect final : public EffectBaseExt {
public:
    explicit MinimalEffect(HostCallback hostCallback) : EffectBaseExt(hostCallback, 4, 3) { callHost(kCreatedNotice); }
    ~MinimalEffect() override { callHost(kDestroyedNotice); }

    void processAccumulate(float**, float**, int32_t) override {}
};

} // namespace

EffectBase* createPluginEffect(HostCallback host)
{
    return new (std::nothrow) MinimalEffect(host);
}
