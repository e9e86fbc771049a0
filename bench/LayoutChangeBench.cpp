// What a layout change costs the audio thread: the network and its
// controller timed sub-block by sub-block, as the engine runs them (process,
// then tick), at the largest layout there is (128 taps, 192 ms, 192 kHz).
// The figure that matters is the worst sub-block from the change until the
// new layout has faded in and its buffer is clean, against the steady cost:
// no single callback should pay for a whole rebuild. Two more figures tell the
// change's own cost from the machine's: the worst sub-block of the take-over
// (from the end of the fade-out to the new layout's second sub-block), and the
// worst of as many sub-blocks as a change lasts without any change, which on a
// busy machine is well above the median. The last figure takes each sub-block
// of the change by its place after the change, its median over the changes,
// and the worst of those: a preemption or a cache miss of the machine's lands
// on one change at one place, a cost of the change's own on every change.
#include "engine/NetworkController.h"
#include "engine/TapNetworkSimd.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kSubBlock = 64;
constexpr int kSteadySubBlocks = 200;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each iteration is one change of Room Size (192 <-> 191.9 ms, a new prime
// length), preceded by steady sub-blocks to compare with.
void BM_LayoutChangeWorstSubBlock(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    auto network = std::make_unique<TapNetworkSimd>(TapNetworkSimd::detectSimdLevel());
    FadingNetworkController controller(rate, network.get());
    controller.setEfficiency(64);
    controller.setRoomSize(192.0f);
    controller.setTime(2000.0f);
    controller.setDiffusion(3000.0f);
    controller.flushPendingRebuild();

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    float inL[kSubBlock], inR[kSubBlock], out[4][kSubBlock];
    for (int i = 0; i < kSubBlock; ++i) {
        inL[i] = unit(rng);
        inR[i] = unit(rng);
    }
    // The thread's own processor time: a preemption by another process on a
    // shared machine would otherwise pass for the worst sub-block.
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    };
    const auto subBlockSeconds = [&] {
        const double start = now();
        network->process(kSubBlock, inL, inR, out[0], out[1], out[2], out[3]);
        controller.tick(kSubBlock);
        benchmark::DoNotOptimize(out);
        return now() - start;
    };
    // A live tail in the whole buffer.
    for (int b = 0; b < 2 * network->getBufferLength() / kSubBlock + 1; ++b)
        subBlockSeconds();

    std::vector<double> steady, worst, takeOverWorst, steadyWorst;
    std::vector<std::vector<double>> byPlace;
    float room = 192.0f;
    int changeSubBlocks = 0;
    for (auto _ : state) {
        std::vector<double> quiet;
        for (int b = 0; b < std::max(kSteadySubBlocks, changeSubBlocks); ++b)
            quiet.push_back(subBlockSeconds());
        steady.push_back(median(quiet));
        steadyWorst.push_back(*std::max_element(quiet.begin(), quiet.end()));
        room = room == 192.0f ? 191.9f : 192.0f;
        controller.setRoomSize(room);
        double longest = 0.0, longestTakeOver = 0.0;
        int afterTakeOver = -1;
        changeSubBlocks = 0;
        do {
            const bool before = controller.isTakingOver();
            const double t = subBlockSeconds();
            if (static_cast<int>(byPlace.size()) <= changeSubBlocks)
                byPlace.emplace_back();
            byPlace[changeSubBlocks].push_back(t);
            ++changeSubBlocks;
            longest = std::max(longest, t);
            if (before || controller.isTakingOver())
                afterTakeOver = 0;
            else if (afterTakeOver >= 0 && afterTakeOver < 2)
                ++afterTakeOver;
            else
                continue;
            longestTakeOver = std::max(longestTakeOver, t);
        } while (controller.isLayoutChanging() || controller.isClearing());
        worst.push_back(longest);
        takeOverWorst.push_back(longestTakeOver);
    }
    const double steadyUs = median(steady) * 1e6;
    const double worstUs = median(worst) * 1e6;
    state.counters["steady_us"] = steadyUs;
    state.counters["worst_us"] = worstUs;
    state.counters["worst_over_steady"] = worstUs / steadyUs;
    state.counters["takeover_worst_us"] = median(takeOverWorst) * 1e6;
    state.counters["takeover_over_steady"] = median(takeOverWorst) * 1e6 / steadyUs;
    state.counters["steady_worst_us"] = median(steadyWorst) * 1e6;
    // Places that only some changes reach (the two lengths differ by a few
    // sub-blocks) are left out unless most changes reach them.
    double worstPlace = 0.0;
    for (const auto& times : byPlace)
        if (2 * times.size() > steady.size())
            worstPlace = std::max(worstPlace, median(times));
    state.counters["place_worst_us"] = worstPlace * 1e6;
    state.counters["place_worst_over_steady"] = worstPlace * 1e6 / steadyUs;
}

} // namespace

BENCHMARK(BM_LayoutChangeWorstSubBlock)->Arg(192000)->Arg(44100)->Iterations(15)->Unit(benchmark::kMillisecond);
