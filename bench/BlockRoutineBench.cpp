// A whole host block through the effect's block routines: the network, the
// gates, the pre-delay lines, the wet EQ and the output matrix together, for
// two and four outputs, at the Default Program's tap count and at all taps;
// and the cost of an instance whose silent input keeps it asleep.
#include "effect/SonavillaEffect.h"
#include "host/SpeakerArrangement.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kHostBlock = 512;

struct Buffers {
    std::vector<float> in[2];
    std::vector<float> out[4];
    float* ins[2];
    float* outs[4];

    explicit Buffers(bool silent)
    {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
        for (int c = 0; c < 2; ++c) {
            in[c].resize(kHostBlock);
            for (float& x : in[c])
                x = silent ? 0.0f : unit(rng);
            ins[c] = in[c].data();
        }
        for (int c = 0; c < 4; ++c) {
            out[c].assign(kHostBlock, 0.0f);
            outs[c] = out[c].data();
        }
    }
};

std::unique_ptr<SonavillaEffect> effectFor(bool fourOutputs, float efficiency)
{
    auto effect = std::make_unique<SonavillaEffect>(nullptr);
    if (fourOutputs) {
        SpeakerArrangement in{};
        SpeakerArrangement out{};
        in.arrangementType = 1;
        out.arrangementType = 11;
        effect->setSpeakers(&in, &out);
    }
    effect->setParameterValue(7, efficiency);
    effect->onActivate();
    return effect;
}

// range(0): outputs (2 or 4); range(1): Efficiency/Cpu in percent (10 is the
// Default Program's 58 taps pairs, 0 all 64); range(2): 1 for silent input.
void BM_HostBlock(benchmark::State& state)
{
    const bool four = state.range(0) == 4;
    auto effect = effectFor(four, static_cast<float>(state.range(1)) * 0.01f);
    const bool silent = state.range(2) != 0;
    Buffers buffers(silent);
    // Fill the network buffer first, so the loop runs on a live tail (or,
    // with silent input, on an engine that has long gone to sleep).
    Buffers warmUp(false);
    for (int b = 0; b < 200; ++b)
        effect->processOverwrite(warmUp.ins, warmUp.outs, kHostBlock);
    if (silent) {
        for (int b = 0; b < 4000; ++b)
            effect->processOverwrite(buffers.ins, buffers.outs, kHostBlock);
    }
    for (auto _ : state) {
        effect->processOverwrite(buffers.ins, buffers.outs, kHostBlock);
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * kHostBlock;
    state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of processor time per second of 44.1 kHz audio: the share of
    // one core an instance needs in real time.
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void hostBlockArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"outputs", "efficiency_pct", "silent"});
    for (int outputs : {2, 4})
        for (int efficiency : {10, 0})
            b->Args({outputs, efficiency, 0});
    b->Args({2, 10, 1});
}

// The Default Program, two outputs, live input, in host calls of range(0)
// frames each: what a call's length adds to the cost of a frame. The same
// 4096 frames go through in every case.
void BM_HostCallLength(benchmark::State& state)
{
    constexpr int kFrames = 4096;
    const int length = static_cast<int>(state.range(0));
    auto effect = effectFor(false, 0.1f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kFrames);
        for (float& x : in[c])
            x = unit(rng);
        out[c].assign(kFrames, 0.0f);
    }
    auto pass = [&] {
        for (int at = 0; at < kFrames; at += length) {
            const int n = std::min(length, kFrames - at);
            float* ins[2] = {in[0].data() + at, in[1].data() + at};
            float* outs[2] = {out[0].data() + at, out[1].data() + at};
            effect->processOverwrite(ins, outs, n);
        }
    };
    for (int b = 0; b < 25; ++b)
        pass();
    for (auto _ : state) {
        pass();
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cpu_per_audio_s"] =
        benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void callLengthArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"frames"});
    for (int n : {1,  2,  3,  4,  8,  9,   16,  17,  24,  32,  40,  41,  44,   48,   56,
                  63, 64, 65, 72, 96, 100, 127, 128, 129, 256, 441, 512, 1000, 1024, 4096})
        b->Arg(n);
}

// range(0) instances of "Hall Cathedral 1" in one process at range(1) Hz,
// stereo, live input, each given 256-frame host blocks in turn as a host
// gives its tracks: the cost per instance and frame. Beside one instance it
// shows what the instances take from each other in the caches.
void BM_Instances(benchmark::State& state)
{
    constexpr int kBlock = 256;
    const int count = static_cast<int>(state.range(0));
    const float rate = static_cast<float>(state.range(1));
    std::vector<std::unique_ptr<SonavillaEffect>> effects;
    for (int i = 0; i < count; ++i) {
        auto effect = std::make_unique<SonavillaEffect>(nullptr);
        for (int32_t p = 0;; ++p) {
            char name[64] = {};
            if (!effect->programNameAt(0, p, name))
                break;
            if (std::string(name) == "Hall Cathedral 1") {
                effect->selectProgram(p);
                break;
            }
        }
        effect->changeSampleRate(rate);
        effect->changeBlockSize(kBlock);
        effect->onActivate();
        effects.push_back(std::move(effect));
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kBlock);
        for (float& x : in[c])
            x = unit(rng);
        out[c].assign(kBlock, 0.0f);
    }
    float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {out[0].data(), out[1].data()};
    auto round = [&] {
        for (auto& effect : effects)
            effect->processOverwrite(ins, outs, kBlock);
    };
    for (int b = 0; b < 40; ++b)
        round();
    for (auto _ : state) {
        round();
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * kBlock * count;
    state.counters["per_instance_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void instanceArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"instances", "rate"});
    for (int rate : {44100, 48000, 192000})
        for (int count : {1, 32})
            b->Args({count, rate});
}

} // namespace

BENCHMARK(BM_HostBlock)->Apply(hostBlockArgs);
BENCHMARK(BM_HostCallLength)->Apply(callLengthArgs);
BENCHMARK(BM_Instances)->Apply(instanceArgs);
