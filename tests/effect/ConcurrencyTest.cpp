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

// What hosts do at the same time: the audio thread automates parameters between its blocks and
// starts and stops processing; the user-interface thread changes programs, loads chunks and types
// values; a third thread reads the texts and names a host shows. Under the thread sanitizer every
// access to the program store must be ordered.
TEST(Concurrency, AutomationProgramChangesAndReadersAtOnce)
{
    SonavillaEffect effect(nullptr);
    activate(effect);
    void* data = nullptr;
    effect.saveState(&data, false);
    const std::string bank = static_cast<const char*>(data);
    effect.saveState(&data, true);
    const std::string program = static_cast<const char*>(data);

    std::atomic<bool> done{false};
    std::atomic<long> blocks{0};
    std::atomic<long> reads{0};
    bool finite = true;
    std::thread audio([&] {
        const Audio input = noise(64, 0.5f);
        Audio outputs(64);
        for (long i = 0; !done.load(); ++i) {
            if (i % 16 == 0)
                effect.onProcessStart();
            effect.setParameterValue(static_cast<int32_t>(i % 24), static_cast<float>(i % 100) / 100.0f);
            process(effect, input, outputs, 64);
            for (int c = 0; c < 2; ++c) {
                for (float x : outputs.channels[c])
                    finite = finite && std::isfinite(x);
            }
            if (i % 16 == 15)
                effect.onProcessStop();
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        effect.onProcessStop();
    });
    std::thread reader([&] {
        char text[64];
        while (!done.load()) {
            for (int32_t i = 0; i < 24; ++i) {
                effect.copyParameterText(i, text);
                effect.copyParameterUnit(i, text);
                (void)effect.parameterValue(i);
            }
            effect.copyProgramName(text);
            effect.programNameAt(0, reads.load() % 64, text);
            (void)effect.getSendMode();
            reads.fetch_add(1);
        }
    });

    for (int i = 0; i < 400; ++i) {
        effect.selectProgram(i % 64);
        std::string typed = "35";
        effect.parameterFromText(0, typed.data());
        if (i % 20 == 0) {
            std::string copy = bank;
            effect.loadState(copy.data(), static_cast<int32_t>(copy.size() + 1), false);
        }
        if (i % 20 == 10) {
            std::string copy = program;
            effect.loadState(copy.data(), static_cast<int32_t>(copy.size() + 1), true);
        }
        if (i % 25 == 0)
            effect.saveState(&data, i % 50 == 0);
        if (i % 40 == 0) {
            char name[32] = "Renamed";
            effect.renameProgram(name);
        }
    }
    while (blocks.load() < 20 || reads.load() < 5)
        std::this_thread::yield();
    done.store(true);
    audio.join();
    reader.join();
    EXPECT_TRUE(finite);
}
