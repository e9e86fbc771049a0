// The built plug-in library under automation, as a host drives it: the
// output stays bounded whatever is done to the decay parameters.
#include "effect/ParameterTable.h"
#include "host/EffectRecord.h"
#include "tests/support/BuiltProductTest.h"
#include "tools/hostclient/HostedEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 256;

// One effect from the library, set up as a host does before playing.
class Instance : public HostedEffect {
public:
    Instance(const PluginLibrary& library, float rate, int program) : HostedEffect(library, RecordingHost::callback())
    {
        dispatch(opOpen);
        setSampleRate(rate);
        setBlockSize(kBlock);
        dispatch(opSelectProgram, 0, program);
    }

    bool typeIn(int32_t index, const char* text) { return typeText(index, text) == 1; }
    // One block of the two outputs for the block of input.
    void run(const std::vector<float>& left, const std::vector<float>& right, std::vector<float> (&out)[4])
    {
        float* ins[2] = {const_cast<float*>(left.data()), const_cast<float*>(right.data())};
        float* outs[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};
        processReplacing(ins, outs, kBlock);
    }
};

// The programs in which a Time drop ran away, and the ways a user drops it.
const int kRunawayPrograms[] = {14, 21, 22, 23, 24, 25, 27, 28, 29, 37, 44, 45, 50, 55};

enum class Drop { Set, Typed, Dragged, AfterResume };

struct DropForm {
    Drop drop;
    const char* name;
};

const DropForm kDrops[] = {
    {Drop::Set, "Time set to 0 in one step"},
    {Drop::Typed, "\"0.1\" typed into Time"},
    {Drop::Dragged, "Time dragged down by 0.05 per block"},
    {Drop::AfterResume, "Time set to 0 right after a resume"},
};

struct Render {
    float peakBefore = 0.0f, peakAfter = 0.0f;
    bool finite = true;
    std::vector<float> tail; // the last second, both channels interleaved
};

// Noise for a second, then the drop, then four more seconds of noise. The
// same noise for every render, so that two renders can be compared.
Render render(const PluginLibrary& library, int program, const DropForm* form)
{
    constexpr float kRate = 44100.0f;
    Instance effect(library, kRate, program);
    if (form == nullptr)
        effect.setParameterValue(kTime, 0.0f);
    effect.resume();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    std::vector<float> left(kBlock), right(kBlock), out[4];
    for (auto& o : out)
        o.assign(kBlock, 0.0f);
    const int blocks = static_cast<int>(5.0f * kRate) / kBlock, dropAt = static_cast<int>(kRate) / kBlock;
    const int tailFrom = blocks - static_cast<int>(kRate) / kBlock;
    float time = effect.parameterValue(kTime);
    Render r;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < kBlock; ++i) {
            left[static_cast<size_t>(i)] = unit(rng);
            right[static_cast<size_t>(i)] = unit(rng);
        }
        if (form != nullptr && b == dropAt) {
            switch (form->drop) {
            case Drop::Set:
                effect.setParameterValue(kTime, 0.0f);
                break;
            case Drop::Typed:
                EXPECT_TRUE(effect.typeIn(kTime, "0.1"));
                break;
            case Drop::AfterResume:
                effect.suspend();
                effect.resume();
                effect.setParameterValue(kTime, 0.0f);
                break;
            case Drop::Dragged:
                break;
            }
        }
        if (form != nullptr && form->drop == Drop::Dragged && b >= dropAt && time > 0.0f) {
            time = std::max(0.0f, time - 0.05f);
            effect.setParameterValue(kTime, time);
        }
        effect.run(left, right, out);
        for (int c = 0; c < 2; ++c) {
            for (float x : out[c]) {
                r.finite = r.finite && std::isfinite(x);
                float& peak = b < dropAt ? r.peakBefore : r.peakAfter;
                peak = std::max(peak, std::fabs(x));
            }
        }
        if (b >= tailFrom) {
            for (int i = 0; i < kBlock; ++i) {
                r.tail.push_back(out[0][static_cast<size_t>(i)]);
                r.tail.push_back(out[1][static_cast<size_t>(i)]);
            }
        }
    }
    return r;
}

double differenceDb(const std::vector<float>& a, const std::vector<float>& reference)
{
    double signal = 0.0, error = 0.0;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double d = static_cast<double>(a[i]) - reference[i];
        signal += static_cast<double>(reference[i]) * reference[i];
        error += d * d;
    }
    return 10.0 * std::log10(std::max(error, 1e-300) / signal);
}

class AutomationBounds : public BuiltProductTest {};

} // namespace

// A Time drop neither bursts nor grows: the output stays within 6 dB of the
// louder of the two settings played steadily, and once the ramp and the old
// tail are over the effect plays what an effect set to the new Time from the
// start plays, so no state of the drop lingers.
TEST_F(AutomationBounds, TimeDropsStayBoundedAndSettleOnTheNewTime)
{
    for (int program : kRunawayPrograms) {
        const Render settled = render(library, program, nullptr);
        ASSERT_TRUE(settled.finite) << "program " << program;
        const float steady = std::max(settled.peakAfter, settled.peakBefore);
        for (const DropForm& form : kDrops) {
            const Render r = render(library, program, &form);
            const std::string what = "program " + std::to_string(program) + ", " + form.name;
            ASSERT_TRUE(r.finite) << what;
            EXPECT_LE(r.peakAfter, 2.0f * std::max(steady, r.peakBefore)) << what;
            // A drag passes through every Time on the way, whose long low
            // sections are still dying away a few seconds later.
            if (form.drop != Drop::Dragged) {
                EXPECT_LT(differenceDb(r.tail, settled.tail), -40.0) << what;
            }
        }
    }
}

// Random moves of random parameters, a few per second as fast automation
// makes them, at the high rates where the shelves' poles sit closest to 1.
TEST_F(AutomationBounds, RandomKnobMovesAtHighRatesStayBounded)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (float rate : {96000.0f, 192000.0f, 352800.0f, 384000.0f}) {
        for (int trial = 0; trial < 3; ++trial) {
            const int program = kRunawayPrograms[rng() % std::size(kRunawayPrograms)];
            Instance effect(library, rate, program);
            effect.resume();
            std::vector<float> left(kBlock), right(kBlock), out[4];
            for (auto& o : out)
                o.assign(kBlock, 0.0f);
            float peak = 0.0f;
            bool finite = true;
            const int blocks = static_cast<int>(1.5f * rate) / kBlock;
            for (int b = 0; b < blocks; ++b) {
                for (int i = 0; i < kBlock; ++i) {
                    left[static_cast<size_t>(i)] = unit(rng) - 0.5f;
                    right[static_cast<size_t>(i)] = unit(rng) - 0.5f;
                }
                if (rng() % 8 == 0) {
                    // Mostly the decay parameters, now and then any other.
                    const int32_t decay[] = {kTime, kLowXOverFreq, kLowTimeMult, kHighXOverFreq, kHighTimeMult, kHold};
                    const int32_t index = rng() % 4 != 0 ? decay[rng() % 6]
                                                         : static_cast<int32_t>(rng() % kParameterCount);
                    effect.setParameterValue(index, unit(rng) < 0.3f ? std::round(unit(rng)) : unit(rng));
                }
                effect.run(left, right, out);
                for (int c = 0; c < 2; ++c) {
                    for (float x : out[c]) {
                        finite = finite && std::isfinite(x);
                        peak = std::max(peak, std::fabs(x));
                    }
                }
            }
            const std::string what = std::to_string(static_cast<int>(rate)) + " Hz, program " +
                                     std::to_string(program) + ", trial " + std::to_string(trial);
            EXPECT_TRUE(finite) << what;
            // The input peaks at 0.5. Random settings include resonant ones
            // (crossed crossovers, lifted bands, gating, +6 dB shelves) that
            // ring up to some 20 times that; a runaway passes any bound.
            EXPECT_LT(peak, 32.0f) << what;
        }
    }
}
