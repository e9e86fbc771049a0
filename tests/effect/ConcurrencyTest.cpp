// One thread processes audio while another changes parameters, selects
// programs, loads chunks and resumes the effect. Run natively under the
// thread sanitizer, this shows every shared access is ordered by the lock.

#include "effect/ParameterTable.h"
#include "effect/SonavillaEffect.h"
#include "tests/effect/EffectHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

TEST(Concurrency, ProcessingWhileTheUserInterfaceThreadChangesEverything)
{
    SonavillaEffect effect(nullptr);
    activate(effect);
    void* data = nullptr;
    effect.saveState(&data, false);
    const std::string bank = static_cast<const char*>(data);

    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    bool finite = true;
    std::thread audio([&] {
        const Audio input = noise(64, 0.5f);
        Audio outputs(64);
        while (!done.load()) {
            process(effect, input, outputs, 64);
            for (int c = 0; c < 2; ++c) {
                for (float x : outputs.channels[c])
                    finite = finite && std::isfinite(x);
            }
            blocks.fetch_add(1);
            // A host's audio thread waits for the next buffer between blocks.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    char text[64];
    for (int i = 0; i < 1000; ++i) {
        effect.setParameterValue(i % 24, static_cast<float>((i * 37) % 101) / 100.0f);
        effect.copyParameterText(i % 24, text);
        if (i % 10 == 0)
            effect.selectProgram((i / 10) % 64);
        if (i % 50 == 0) {
            std::string copy = bank;
            effect.loadState(copy.data(), static_cast<int32_t>(copy.size() + 1), false);
            effect.saveState(&data, true);
        }
        if (i % 100 == 0) {
            effect.changeSampleRate(i % 200 == 0 ? 48000.0f : 44100.0f);
            activate(effect);
        }
        std::string typed = "135";
        effect.parameterFromText(kRoomSize, typed.data());
        float left = 0.0f;
        float right = 0.0f;
        effect.readPeaks(left, right);
    }
    while (blocks.load() < 10)
        std::this_thread::yield();
    done.store(true);
    audio.join();
    EXPECT_TRUE(finite);
    EXPECT_GE(blocks.load(), 10);
}
