// What an instance costs as its input falls silent: two seconds of music,
// then silence until long after the engine has gone to sleep, in 512-frame
// host blocks, timed window by window. A rise in the tail would show filter
// states running into denormal numbers; the windows while the network still
// rings, while only the pre-delay and EQ run, and asleep are reported apart.
#include "effect/ParameterTable.h"
#include "effect/SonavillaEffect.h"
#include "tests/effect/NimbulusEffectTestAccess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kHostBlock = 512;
constexpr double kRate = 44100.0;
constexpr double kMusicSeconds = 2.0;
constexpr double kWindowSeconds = 0.1;

// Plucked notes and noise bursts: onsets, decays and a few quiet gaps.
void fillMusic(std::vector<float>& left, std::vector<float>& right, std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const std::size_t n = left.size();
    const std::size_t note = static_cast<std::size_t>(0.125 * kRate);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t inNote = i % note;
        const float decay = std::exp(-static_cast<float>(inNote) / static_cast<float>(0.03 * kRate));
        const float tone = std::sin(static_cast<float>(i) * 0.0627f * static_cast<float>(1 + (i / note) % 5));
        left[i] = 0.4f * decay * (tone + 0.3f * unit(rng));
        right[i] = 0.4f * decay * (tone + 0.3f * unit(rng));
    }
}

void BM_MusicThenSilence(benchmark::State& state)
{
    const int program = static_cast<int>(state.range(0));
    const double silenceSeconds = static_cast<double>(state.range(1));
    auto effect = std::make_unique<SonavillaEffect>(nullptr);
    effect->selectProgram(program);
    // Pre-delay in percent of its range: at 100, half a second of tail in
    // which only the pre-delay lines, the EQ and the output matrix run.
    if (state.range(2) > 0)
        effect->setParameterValue(kPreDelay, static_cast<float>(state.range(2)) * 0.01f);
    effect->onActivate();
    const float networkSpanMs = NimbulusEffectTestAccess::silenceDetector(*effect).getNetworkSpan();
    const float outputSpanMs = NimbulusEffectTestAccess::silenceDetector(*effect).getOutputSpan();

    const std::size_t musicFrames = static_cast<std::size_t>(kMusicSeconds * kRate);
    const std::size_t totalFrames = musicFrames + static_cast<std::size_t>(silenceSeconds * kRate);
    std::vector<float> inL(totalFrames, 0.0f), inR(totalFrames, 0.0f);
    std::vector<float> music(musicFrames), musicR(musicFrames);
    std::mt19937 rng(5);
    fillMusic(music, musicR, rng);
    std::copy(music.begin(), music.end(), inL.begin());
    std::copy(musicR.begin(), musicR.end(), inR.begin());
    std::vector<float> out[4];
    for (auto& channel : out)
        channel.assign(kHostBlock, 0.0f);
    float* outs[4] = {out[0].data(), out[1].data(), out[2].data(), out[3].data()};

    const std::size_t windowFrames = static_cast<std::size_t>(kWindowSeconds * kRate);
    const std::size_t windows = (totalFrames + windowFrames - 1) / windowFrames;
    std::vector<double> nsPerFrame(windows, 1e30);
    long denormals = 0;
    for (auto _ : state) {
        effect->onActivate();
        for (std::size_t w = 0; w < windows; ++w) {
            const std::size_t first = w * windowFrames;
            const std::size_t last = std::min(totalFrames, first + windowFrames);
            double ns = 0.0;
            for (std::size_t at = first; at < last; at += kHostBlock) {
                const int frames = static_cast<int>(std::min<std::size_t>(kHostBlock, last - at));
                float* ins[2] = {inL.data() + at, inR.data() + at};
                const auto start = std::chrono::steady_clock::now();
                effect->processOverwrite(ins, outs, frames);
                ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
                for (int c = 0; c < 2; ++c) {
                    for (int i = 0; i < frames; ++i)
                        denormals += std::fpclassify(outs[c][i]) == FP_SUBNORMAL ? 1 : 0;
                }
            }
            nsPerFrame[w] = std::min(nsPerFrame[w], ns / static_cast<double>(last - first));
        }
    }

    // Windows wholly inside each phase; the fastest of the runs, so that
    // other load on the machine does not pass for a slow-down.
    const double musicEnd = kMusicSeconds;
    const double networkEnd = kMusicSeconds + networkSpanMs * 0.001;
    const double outputEnd = kMusicSeconds + outputSpanMs * 0.001;
    auto phase = [&](double from, double to, bool worst) {
        double value = worst ? 0.0 : 1e30;
        double sum = 0.0;
        int count = 0;
        for (std::size_t w = 0; w < windows; ++w) {
            const double a = static_cast<double>(w) * kWindowSeconds;
            if (a >= from && a + kWindowSeconds <= to) {
                value = worst ? std::max(value, nsPerFrame[w]) : std::min(value, nsPerFrame[w]);
                sum += nsPerFrame[w];
                ++count;
            }
        }
        return count > 0 ? (worst ? value : sum / count) : 0.0;
    };
    state.counters["music_ns"] = phase(0.5, musicEnd, false);
    state.counters["ringing_ns"] = phase(musicEnd, networkEnd, false);
    state.counters["ringing_worst_ns"] = phase(musicEnd, networkEnd, true);
    state.counters["tail_ns"] = phase(networkEnd, outputEnd, false);
    state.counters["tail_worst_ns"] = phase(networkEnd, outputEnd, true);
    state.counters["asleep_ns"] = phase(outputEnd, static_cast<double>(totalFrames) / kRate, false);
    state.counters["asleep_worst_ns"] = phase(outputEnd, static_cast<double>(totalFrames) / kRate, true);
    state.counters["network_span_s"] = networkSpanMs * 0.001;
    state.counters["output_span_s"] = outputSpanMs * 0.001;
    state.counters["denormal_outputs"] = static_cast<double>(denormals);
}

} // namespace

// The Default Program, whose network rings for two seconds, long halls that
// ring for six, one of them with the longest pre-delay, and a gated drum
// program; 30 s of silence covers them all and leaves most of each run asleep.
BENCHMARK(BM_MusicThenSilence)
    ->ArgNames({"program", "silence_s", "predelay_pct"})
    ->Args({0, 30, 0})
    ->Args({22, 30, 0})
    ->Args({22, 30, 100})
    ->Args({25, 30, 0})
    ->Args({7, 30, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
