// The engine's inner loop: one 64-frame sub-block of the tap network, per
// tap count and room size, for each variant: the plain loop and the
// record-by-record vector variant at four, eight and sixteen lanes and at eight
// with fused multiply-adds; and the layout rebuild that may run on the audio thread
// at the end of a fade.
#include "engine/NetworkController.h"
#include "engine/TapNetwork.h"
#include "engine/TapNetworkSimd.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kSubBlock = 64;

// Lays the network out as the controller does, fills its whole buffer once, so
// that the loop runs on a live tail, and times calls of `frames` samples on
// steady noise; answers the samples timed.
template <class Network>
double timeCalls(benchmark::State& state, Network& network, float rate, int efficiency, float roomMs, int frames)
{
    FadingNetworkController controller(rate, &network);
    controller.setEfficiency(efficiency);
    controller.setRoomSize(roomMs);
    controller.setTime(2000.0f);
    controller.setDiffusion(3000.0f);
    controller.flushPendingRebuild();

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> inL(kSubBlock), inR(kSubBlock);
    for (int i = 0; i < kSubBlock; ++i) {
        inL[static_cast<size_t>(i)] = unit(rng);
        inR[static_cast<size_t>(i)] = unit(rng);
    }
    float out[4][kSubBlock];
    const int warmUp = 2 * network.getBufferLength() / frames + 1;
    for (int b = 0; b < warmUp; ++b)
        network.process(frames, inL.data(), inR.data(), out[0], out[1], out[2], out[3]);

    for (auto _ : state) {
        network.process(frames, inL.data(), inR.data(), out[0], out[1], out[2], out[3]);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    return static_cast<double>(state.iterations()) * frames;
}

template <class Network, class... Args>
void processSubBlocks(benchmark::State& state, Args... args)
{
    const int efficiency = static_cast<int>(state.range(0));
    const float roomMs = static_cast<float>(state.range(1));
    const float rate = static_cast<float>(state.range(2));
    auto network = std::make_unique<Network>(args...);
    const double samples = timeCalls(state, *network, rate, efficiency, roomMs, kSubBlock);
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["per_tap_sample"] =
        benchmark::Counter(samples * network->getNumTaps(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["buffer_MB"] = static_cast<double>(network->getBufferLength()) * 4.0 / 1e6;
}

void networkArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"efficiency", "room_ms", "rate"});
    for (int efficiency : {1, 8, 16, 32, 64})
        for (int roomMs : {12, 192})
            b->Args({efficiency, roomMs, 44100});
    // The largest buffers: 9 and 18.9 MB, beyond many caches.
    b->Args({64, 192, 96000});
    b->Args({64, 192, 192000});
}

void BM_TapNetwork(benchmark::State& state)
{
    processSubBlocks<TapNetwork>(state);
}

void BM_TapNetworkSimdSse2(benchmark::State& state)
{
    processSubBlocks<TapNetworkSimd>(state, SimdLevel::Sse2);
}

void BM_TapNetworkSimdAvx2(benchmark::State& state)
{
    if (!TapNetworkSimd::levelAvailable(SimdLevel::Avx2)) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    processSubBlocks<TapNetworkSimd>(state, SimdLevel::Avx2);
}

void BM_TapNetworkSimdAvx2Fma(benchmark::State& state)
{
    if (!TapNetworkSimd::levelAvailable(SimdLevel::Avx2Fma)) {
        state.SkipWithError("this processor has no AVX2 with FMA");
        return;
    }
    processSubBlocks<TapNetworkSimd>(state, SimdLevel::Avx2Fma);
}

void BM_TapNetworkSimdAvx512(benchmark::State& state)
{
    if (!TapNetworkSimd::levelAvailable(SimdLevel::Avx512)) {
        state.SkipWithError("this processor has no AVX-512: not measured");
        return;
    }
    processSubBlocks<TapNetworkSimd>(state, SimdLevel::Avx512);
}

// The Default Program's network (116 taps, 44.1 kHz) in stretches of
// range(1) samples at the level range(0) (0 SSE2, 1 AVX2, 3 AVX-512): the
// cost of the short and odd stretches a host's call lengths cut. Per
// sample, beside a 64-sample stretch it shows what a stretch costs
// whatever its length.
void BM_TapNetworkStretch(benchmark::State& state)
{
    const auto level = static_cast<SimdLevel>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    if (!TapNetworkSimd::levelAvailable(level)) {
        state.SkipWithError("this processor lacks the level: not measured");
        return;
    }
    auto network = std::make_unique<TapNetworkSimd>(level);
    const double samples = timeCalls(state, *network, 44100.0f, 58, 60.0f, frames);
    state.counters["per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["taps"] = network->getNumTaps();
}

void stretchArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"level", "frames"});
    for (int level : {1, 3})
        for (int frames : {1, 2, 4, 7, 8, 9, 12, 15, 16, 17, 20, 24, 31, 32, 33, 40, 48, 56, 63, 64})
            b->Args({level, frames});
}

// The slowest layout there is: 128 taps, 192 ms, 192 kHz, a 4.7-million-sample
// buffer whose prime search and clear both run at its full length.
void BM_LayoutRebuild(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    auto network = std::make_unique<TapNetwork>();
    NetworkController controller(rate, network.get());
    controller.setEfficiency(64);
    controller.setRoomSize(192.0f);
    int seed = 0;
    for (auto _ : state) {
        controller.setSeed(++seed);
    }
    state.counters["buffer_MB"] = static_cast<double>(network->getBufferLength()) * 4.0 / 1e6;
}

} // namespace

BENCHMARK(BM_TapNetwork)->Apply(networkArgs);
BENCHMARK(BM_TapNetworkSimdSse2)->Apply(networkArgs);
BENCHMARK(BM_TapNetworkSimdAvx2)->Apply(networkArgs);
BENCHMARK(BM_TapNetworkSimdAvx2Fma)->Apply(networkArgs);
BENCHMARK(BM_TapNetworkSimdAvx512)->Apply(networkArgs);
BENCHMARK(BM_TapNetworkStretch)->Apply(stretchArgs);
BENCHMARK(BM_LayoutRebuild)->Arg(44100)->Arg(192000)->Unit(benchmark::kMillisecond);
