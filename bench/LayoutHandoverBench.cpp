// What a handover costs a callback: the whole engine's 64-frame block routine, timed callback by
// callback under steady noise, while a layout change hands the input from one network to the
// other (the outgoing one ringing out beside the incoming) and while a control that keeps
// rebuilding moves one value per callback. The figures are medians over changes of the worst
// callback, and the worst of the callbacks taken by their place after the change (each place's
// median over the changes), against the steady callback's median: a preemption of the
// machine's lands on one change at one place, a cost of the handover's own on every change.
// The worst of a few thousand places' medians picks up the machine's noise as well, the more
// the fewer changes each median has: 31 changes (15 sweeps) keep that within a few per cent.
#include "engine/NetworkController.h"
#include "engine/ReverbEngine.h"
#include "tests/engine/ReverbEngineTestAccess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <vector>

namespace {

constexpr int kCallback = 64;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Rig {
    ReverbEngine engine;
    float inL[kCallback], inR[kCallback], outL[kCallback], outR[kCallback];
    float* inputs[2] = {inL, inR};
    float* outputs[2] = {outL, outR};
    std::mt19937 rng{1};

    Rig(float rate, float roomMs, int pairs)
    {
        engine.createEngineObjects(rate);
        engine.setMix(1.0f);
        engine.setWidth(1.0f);
        engine.setTimeMs(3000.0f);
        engine.setLowXOverHz(200.0f);
        engine.setHighXOverHz(6000.0f);
        engine.setLowTimeMult(1.0f);
        engine.setHighTimeMult(0.5f);
        engine.setTapPairCount(pairs);
        engine.setRoomSizeMs(roomMs);
        engine.setDiffusionHz(3000.0f);
        engine.setPreDelay(0.2f);
        engine.finishResume();
    }

    const FadingNetworkController& controller() const { return ReverbEngineTestAccess::networkController(engine); }

    double callback()
    {
        std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
        for (int i = 0; i < kCallback; ++i) {
            inL[i] = unit(rng);
            inR[i] = unit(rng);
        }
        const double start = threadSeconds();
        engine.processStereoBlock(inputs, outputs, kCallback, true);
        benchmark::DoNotOptimize(outL);
        return threadSeconds() - start;
    }
};

// Each iteration: steady callbacks, then one change of Room Size, timed until the outgoing
// layout is gone and the incoming one's buffer is clean.
void BM_LayoutHandoverCallback(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const float room = static_cast<float>(state.range(1));
    Rig rig(rate, room, 64);
    // A live tail in the whole buffer.
    for (int b = 0; b < static_cast<int>(rate * 4.0f) / kCallback; ++b)
        rig.callback();
    std::vector<double> steady, worst, steadyWorst;
    std::vector<std::vector<double>> byPlace;
    float nudge = 0.0f;
    for (auto _ : state) {
        std::vector<double> quiet;
        for (int b = 0; b < 300; ++b)
            quiet.push_back(rig.callback());
        steady.push_back(median(quiet));
        steadyWorst.push_back(*std::max_element(quiet.begin(), quiet.end()));
        nudge = nudge == 0.0f ? -0.2f : 0.0f;
        rig.engine.setRoomSizeMs(room + nudge);
        double longest = 0.0;
        int place = 0;
        do {
            const double t = rig.callback();
            if (static_cast<int>(byPlace.size()) <= place)
                byPlace.emplace_back();
            byPlace[place].push_back(t);
            ++place;
            longest = std::max(longest, t);
        } while (rig.controller().isLayoutChanging() || rig.controller().isClearing());
        worst.push_back(longest);
    }
    const double steadyUs = median(steady) * 1e6;
    double worstPlace = 0.0;
    int worstAt = 0;
    for (size_t place = 0; place < byPlace.size(); ++place) {
        if (2 * byPlace[place].size() > steady.size() && median(byPlace[place]) > worstPlace) {
            worstPlace = median(byPlace[place]);
            worstAt = static_cast<int>(place);
        }
    }
    state.counters["steady_us"] = steadyUs;
    state.counters["worst_over_steady"] = median(worst) * 1e6 / steadyUs;
    // The worst of 300 callbacks without a change: what the machine adds.
    state.counters["steady_worst_over_steady"] = median(steadyWorst) * 1e6 / steadyUs;
    state.counters["place_worst_over_steady"] = worstPlace * 1e6 / steadyUs;
    // Which callback after the change that is (0: the one the change came in).
    state.counters["place_worst_at"] = worstAt;
    state.counters["callbacks"] = static_cast<double>(byPlace.size());
}

// Each iteration: Room Size swept one value per callback over 2 s, as automation does, then
// left until nothing changes any more; the callbacks of the sweep against the steady median.
void BM_LayoutAutomationCallback(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const float room = static_cast<float>(state.range(1));
    Rig rig(rate, room, 64);
    for (int b = 0; b < static_cast<int>(rate * 4.0f) / kCallback; ++b)
        rig.callback();
    const int sweep = static_cast<int>(rate * 2.0f) / kCallback;
    std::vector<double> steady, worst, mean;
    std::vector<std::vector<double>> byPlace(static_cast<size_t>(sweep));
    bool down = true;
    for (auto _ : state) {
        std::vector<double> quiet;
        for (int b = 0; b < 300; ++b)
            quiet.push_back(rig.callback());
        steady.push_back(median(quiet));
        double longest = 0.0, sum = 0.0;
        for (int b = 0; b < sweep; ++b) {
            const float share = static_cast<float>(b) / static_cast<float>(sweep);
            rig.engine.setRoomSizeMs(down ? room * (1.0f - 0.3f * share) : room * (0.7f + 0.3f * share));
            const double t = rig.callback();
            byPlace[static_cast<size_t>(b)].push_back(t);
            longest = std::max(longest, t);
            sum += t;
        }
        down = !down;
        worst.push_back(longest);
        mean.push_back(sum / sweep);
        while (rig.controller().isLayoutChanging() || rig.controller().isClearing())
            rig.callback();
    }
    const double steadyUs = median(steady) * 1e6;
    double worstPlace = 0.0;
    int worstAt = 0;
    for (size_t place = 0; place < byPlace.size(); ++place) {
        if (median(byPlace[place]) > worstPlace) {
            worstPlace = median(byPlace[place]);
            worstAt = static_cast<int>(place);
        }
    }
    state.counters["steady_us"] = steadyUs;
    state.counters["mean_over_steady"] = median(mean) * 1e6 / steadyUs;
    state.counters["worst_over_steady"] = median(worst) * 1e6 / steadyUs;
    state.counters["place_worst_over_steady"] = worstPlace * 1e6 / steadyUs;
    state.counters["place_worst_at"] = worstAt;
}

} // namespace

// The largest room at 44.1 and 48 kHz (two of them fit the buffer); at 96 kHz a room whose two
// layouts fit; at 192 kHz the largest, which falls back to the fade.
BENCHMARK(BM_LayoutHandoverCallback)
    ->Args({44100, 192})
    ->Args({48000, 192})
    ->Args({96000, 150})
    ->Args({192000, 192})
    ->Iterations(31)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutAutomationCallback)
    ->Args({44100, 192})
    ->Args({48000, 192})
    ->Args({96000, 150})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
