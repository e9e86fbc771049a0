#include "tools/orvhost/AutomationStress.h"

#include "effect/FactoryPrograms.h"
#include "effect/ParameterTable.h"
#include "tools/hostclient/HostedEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kOutputs = 4;
constexpr float kNoiseLevel = 0.25f;
// 6 dB above the louder static setting.
constexpr double kBurstFactor = 2.0;
constexpr double kResidueLimitDb = -60.0;

// What the stress mode measures of each parameter's jumps besides loudness. A click residue is
// what is left of the output around a jump once the best slowly varying mix of the two static
// settings' outputs is taken away. It measures parameters whose effect on the output is such a
// mix at every instant: the smoothed gains after the pre-delay (Mix, Width) and the rotation's
// crossfade of routings. It does not fit Gating Amount and Surround Balance, whose wet gain acts
// before the pre-delay line (the dry part moves at once, the wet part a pre-delay later), nor the
// pre-delay's crossfade of two delays with equal-power weights; their clicks are measured on a
// sine by the block-processing tests. Nor does it fit parameters that change filters inside or
// after the loop (Time, the crossovers and multipliers, Diffusion, the wet EQ: their output
// passes through states that carry the old setting) or a layout change (whose new network
// starts empty). Those are held to the loudness bound.
constexpr int32_t kResidueChecked[] = {kMix, kWidth, kSurroundRotate};

bool residueChecked(int32_t index)
{
    return std::find(std::begin(kResidueChecked), std::end(kResidueChecked), index) != std::end(kResidueChecked);
}

const int kBlockSizes[] = {1, 7, 64, 256, 1024, 4096};

struct Figures {
    uint64_t renders = 0;
    uint64_t frames = 0;
    uint64_t moves = 0;
    uint64_t nonFinite = 0;
    uint64_t bursts = 0;
    uint64_t clicks = 0;
    uint64_t residueChecks = 0;
    uint64_t silenceChecks = 0;
    uint64_t neverSilent = 0;
    double worstBurstDb = -400.0;
    double worstResidueDb = -400.0;
    std::string worstBurst, worstResidue;
};

using Output = std::vector<float>; // frames x 4, interleaved

// Values a parameter takes during one render: a start value and, from frame `at` on, a
// straight sweep to `to` over `sweep` frames (0: a jump).
struct Move {
    float from, to;
    long at, sweep;
};

class Renderer {
public:
    Renderer(StressEntryPoint entryIn, HostCallback hostIn) : entry(entryIn), host(hostIn) {}

    // Renders frames of noise (silence from inputFrames on) through a fresh effect on the
    // program at the rate, with the parameter moved as given (index < 0: none).
    Output render(int program, float rate, int block, long frames, long inputFrames, int index, const Move& move,
                  Figures& fig)
    {
        const HostedEffect e(entry, host);
        Output out;
        if (!e)
            return out;
        e.dispatch(opOpen);
        e.setSampleRate(rate);
        e.setBlockSize(block);
        e.setSpeakers(kArrangementQuad);
        e.dispatch(opSelectProgram, 0, program);
        float current = move.from;
        if (index >= 0)
            e.setParameterValue(index, current);
        e.resume();

        std::mt19937 rng(static_cast<unsigned>(program) * 7919u + 17u);
        std::uniform_real_distribution<float> unit(-kNoiseLevel, kNoiseLevel);
        std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        std::vector<float> o[kOutputs];
        for (auto& c : o)
            c.assign(static_cast<size_t>(block), 0.0f);
        out.assign(static_cast<size_t>(frames) * kOutputs, 0.0f);
        for (long at = 0; at < frames; at += block) {
            const int n = static_cast<int>(std::min<long>(block, frames - at));
            for (int i = 0; i < n; ++i) {
                const bool live = at + i < inputFrames;
                left[static_cast<size_t>(i)] = live ? unit(rng) : 0.0f;
                right[static_cast<size_t>(i)] = live ? unit(rng) : 0.0f;
            }
            if (index >= 0 && at >= move.at) {
                const long into = at - move.at;
                const float f = move.sweep <= 0 ? 1.0f : std::min(1.0f, static_cast<float>(into) / move.sweep);
                const float value = move.from + f * (move.to - move.from);
                // Only changes, as a host's automation sends them: a repeated layout value
                // would otherwise restart its fade in every block.
                if (value != current) {
                    e.setParameterValue(index, value);
                    current = value;
                }
            }
            float* ins[2] = {left.data(), right.data()};
            float* outs[kOutputs] = {o[0].data(), o[1].data(), o[2].data(), o[3].data()};
            e.processReplacing(ins, outs, n);
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < kOutputs; ++c) {
                    const float x = o[c][static_cast<size_t>(i)];
                    if (!std::isfinite(x))
                        ++fig.nonFinite;
                    out[static_cast<size_t>(at + i) * kOutputs + static_cast<size_t>(c)] = x;
                }
            }
        }
        ++fig.renders;
        fig.frames += static_cast<uint64_t>(frames);
        return out;
    }

private:
    StressEntryPoint entry;
    HostCallback host;
};

// The loudest 10 ms window (RMS over all outputs) from frame `from` on.
double loudestWindow(const Output& out, long from, float rate)
{
    const long window = std::max(1L, static_cast<long>(0.01 * rate));
    const long frames = static_cast<long>(out.size() / kOutputs);
    double loudest = 0.0;
    for (long start = from; start + window <= frames; start += window / 2) {
        double energy = 0.0;
        for (long i = start; i < start + window; ++i)
            for (int c = 0; c < kOutputs; ++c) {
                const double x = out[static_cast<size_t>(i * kOutputs + c)];
                energy += x * x;
            }
        loudest = std::max(loudest, std::sqrt(energy / static_cast<double>(window * kOutputs)));
    }
    return loudest;
}

// What is left of the jump's output c near frame at once a mix a + s(t) (b - a), with s linear
// over each 8-frame stretch, is taken away: in dB relative to the output there.
double residueDb(const Output& a, const Output& b, const Output& c, long at, float rate)
{
    constexpr long kStretch = 8;
    const long frames = static_cast<long>(c.size() / kOutputs);
    const long from = std::max(0L, at - static_cast<long>(0.005 * rate));
    const long to = std::min(frames, at + static_cast<long>(0.1 * rate));
    double residue = 0.0, signal = 0.0;
    for (long s = from; s + kStretch <= to; s += kStretch) {
        // Least squares over the stretch for c - a = (u + v t)(b - a).
        double s11 = 0, s12 = 0, s22 = 0, r1 = 0, r2 = 0;
        for (long i = s; i < s + kStretch; ++i) {
            const double t = static_cast<double>(i - s) / kStretch;
            for (int k = 0; k < kOutputs; ++k) {
                const size_t j = static_cast<size_t>(i * kOutputs + k);
                const double d = static_cast<double>(b[j]) - a[j], y = static_cast<double>(c[j]) - a[j];
                s11 += d * d;
                s12 += d * d * t;
                s22 += d * d * t * t;
                r1 += d * y;
                r2 += d * y * t;
            }
        }
        const double det = s11 * s22 - s12 * s12;
        const double u = det > 0.0 ? (r1 * s22 - r2 * s12) / det : 0.0;
        const double v = det > 0.0 ? (s11 * r2 - s12 * r1) / det : 0.0;
        for (long i = s; i < s + kStretch; ++i) {
            const double t = static_cast<double>(i - s) / kStretch;
            for (int k = 0; k < kOutputs; ++k) {
                const size_t j = static_cast<size_t>(i * kOutputs + k);
                const double d = static_cast<double>(b[j]) - a[j];
                const double left = static_cast<double>(c[j]) - a[j] - (u + v * t) * d;
                residue += left * left;
                signal += static_cast<double>(c[j]) * c[j];
            }
        }
    }
    if (signal <= 0.0)
        return -400.0;
    return 10.0 * std::log10(std::max(residue, 1e-300) / signal);
}

// The decay time of the longest band, in seconds, from the normalised values through the
// parameters' scales (Time 0.1 to 20 s, multipliers 0.1 to 4, both exponential; the host
// cannot link the effect's own scales, whose symbols the plug-in it opens also holds).
double longestDecaySeconds(const float* values)
{
    const double time = 0.1 * std::pow(200.0, values[kTime]);
    const double low = 0.1 * std::pow(40.0, values[kLowTimeMult]);
    const double high = 0.1 * std::pow(40.0, values[kHighTimeMult]);
    return time * std::max({1.0, low, high});
}

class Pass {
public:
    Pass(StressEntryPoint entry, HostCallback host, const StressOptions& optionsIn)
        : renderer(entry, host), entryPoint(entry), hostCallback(host), options(optionsIn)
    {
    }

    void run()
    {
        for (int program = 0; program < kProgramCount; ++program) {
            std::vector<float> rates;
            if (options.full)
                rates = {44100.0f, 96000.0f, 192000.0f};
            else
                rates = {program % 8 == 3 ? 96000.0f : program % 16 == 7 ? 192000.0f : 44100.0f};
            for (float rate : rates)
                runProgram(program, rate);
        }
    }

    Figures fig;

private:
    void runProgram(int program, float rate)
    {
        float values[kParameterCount];
        readProgram(program, values);
        std::vector<int> indices;
        for (int i = 0; i < kParameterCount; ++i) {
            if (i == kFullQualityInExport)
                continue;
            if (options.full || i == program % kFullQualityInExport)
                indices.push_back(i);
        }
        for (int index : indices)
            runParameter(program, rate, index);
        runTimeDrop(program, rate, values);
        if (values[kHold] < 0.5f)
            runSilence(program, rate, values);
    }

    void readProgram(int program, float* values)
    {
        const HostedEffect e(entryPoint, hostCallback);
        e.dispatch(opOpen);
        e.dispatch(opSelectProgram, 0, program);
        for (int i = 0; i < kParameterCount; ++i)
            values[i] = e.parameterValue(i);
    }

    std::string where(int program, float rate, int index, const char* move, int block) const
    {
        char text[160];
        std::snprintf(text, sizeof text, "program %d, %s %s, %.0f Hz, blocks of %d", program,
                      kParameterInfo[index].title, move, rate, block);
        return text;
    }

    void checkBurst(const Output& moved, long at, float rate, double staticLoudness, const std::string& what)
    {
        ++fig.moves;
        if (staticLoudness <= 0.0)
            return;
        const double ratio = loudestWindow(moved, at, rate) / staticLoudness;
        const double db = 20.0 * std::log10(std::max(ratio, 1e-20));
        if (db > fig.worstBurstDb) {
            fig.worstBurstDb = db;
            fig.worstBurst = what;
        }
        if (ratio > kBurstFactor) {
            ++fig.bursts;
            if (options.verbose)
                std::printf("  burst %+.1f dB: %s\n", db, what.c_str());
        }
    }

    void runParameter(int program, float rate, int index)
    {
        const int block = kBlockSizes[(program / kFullQualityInExport + index) % std::size(kBlockSizes)];
        const double scale = options.full ? 2.0 : 1.0;
        const long at = static_cast<long>(0.5 * scale * rate) / block * block;
        const long after = static_cast<long>(0.5 * scale * rate);
        const long slow = static_cast<long>(scale * rate), fast = static_cast<long>(0.1 * rate);
        const long frames = at + slow + after;
        const long settled = static_cast<long>(0.25 * scale * rate);

        std::map<float, Output> statics;
        std::map<float, double> loudness;
        for (float v : {0.0f, 0.5f, 1.0f}) {
            statics[v] = renderer.render(program, rate, block, frames, frames, index, {v, v, 0, 0}, fig);
            loudness[v] = loudestWindow(statics[v], settled, rate);
        }
        const double ends = std::max(loudness[0.0f], loudness[1.0f]);
        const double all = std::max(ends, loudness[0.5f]);

        for (const auto& [from, to] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}}) {
            const char* name = from == 0.0f ? "jump 0 to 1" : "jump 1 to 0";
            const Output moved = renderer.render(program, rate, block, frames, frames, index, {from, to, at, 0}, fig);
            checkBurst(moved, at, rate, ends, where(program, rate, index, name, block));
            if (residueChecked(index)) {
                ++fig.residueChecks;
                const double db = residueDb(statics[from], statics[to], moved, at, rate);
                const std::string what = where(program, rate, index, name, block);
                if (db > fig.worstResidueDb) {
                    fig.worstResidueDb = db;
                    fig.worstResidue = what;
                }
                if (db > kResidueLimitDb) {
                    ++fig.clicks;
                    if (options.verbose)
                        std::printf("  click residue %.1f dB: %s\n", db, what.c_str());
                }
            }
        }
        for (long sweep : {slow, fast}) {
            const char* name = sweep == slow ? "slow sweep" : "fast sweep";
            const Output moved =
                renderer.render(program, rate, block, frames, frames, index, {0.0f, 1.0f, at, sweep}, fig);
            checkBurst(moved, at, rate, all, where(program, rate, index, name, block));
        }
    }

    void runTimeDrop(int program, float rate, const float* values)
    {
        const int block = kBlockSizes[program % std::size(kBlockSizes)];
        const long at = static_cast<long>(0.5 * rate) / block * block;
        const long frames = at + static_cast<long>((options.full ? 60.0 : 2.0) * rate);
        const long settled = static_cast<long>(0.25 * rate);
        const float before = values[kTime];
        const Output low = renderer.render(program, rate, block, frames, frames, kTime, {0.0f, 0.0f, 0, 0}, fig);
        const Output high = renderer.render(program, rate, block, frames, frames, kTime, {before, before, 0, 0}, fig);
        const double ends = std::max(loudestWindow(low, settled, rate), loudestWindow(high, settled, rate));
        const Output moved = renderer.render(program, rate, block, frames, frames, kTime, {before, 0.0f, at, 0}, fig);
        checkBurst(moved, at, rate, ends, where(program, rate, kTime, "dropped to 0 and held", block));
    }

    void runSilence(int program, float rate, const float* values)
    {
        const int block = 256;
        const long input = static_cast<long>(0.5 * rate);
        const double span = 2.0 * longestDecaySeconds(values);
        const long frames = input + static_cast<long>(span * rate);
        const Output out = renderer.render(program, rate, block, frames, input, -1, {}, fig);
        ++fig.silenceChecks;
        // The last 10 ms must be digital silence: the engine asleep.
        const long tail = static_cast<long>(0.01 * rate);
        bool silent = true;
        for (long i = std::max(0L, frames - tail) * kOutputs; i < frames * kOutputs; ++i)
            silent = silent && out[static_cast<size_t>(i)] == 0.0f;
        if (!silent) {
            ++fig.neverSilent;
            if (options.verbose)
                std::printf("  not silent %.1f s after the input stopped: program %d, %.0f Hz\n", span, program, rate);
        }
    }

    Renderer renderer;
    StressEntryPoint entryPoint;
    HostCallback hostCallback;
    StressOptions options;
};

} // namespace

bool runAutomationStress(StressEntryPoint entry, HostCallback host, const StressOptions& options)
{
    Pass pass(entry, host, options);
    pass.run();
    const Figures& f = pass.fig;
    std::printf("automation stress (%s pass): %llu renders, %llu frames, %llu moves\n", options.full ? "full" : "short",
                static_cast<unsigned long long>(f.renders), static_cast<unsigned long long>(f.frames),
                static_cast<unsigned long long>(f.moves));
    std::printf("  non-finite samples    %llu\n", static_cast<unsigned long long>(f.nonFinite));
    std::printf("  bursts above +6 dB    %llu, loudest %+.1f dB re the louder static setting (%s)\n",
                static_cast<unsigned long long>(f.bursts), f.worstBurstDb, f.worstBurst.c_str());
    std::printf("  click residues        %llu of %llu above %.0f dB, worst %.1f dB (%s)\n",
                static_cast<unsigned long long>(f.clicks), static_cast<unsigned long long>(f.residueChecks),
                kResidueLimitDb, f.worstResidueDb, f.worstResidue.c_str());
    std::printf("  tails                 %llu of %llu not silent after twice the longest decay time\n",
                static_cast<unsigned long long>(f.neverSilent), static_cast<unsigned long long>(f.silenceChecks));
    const bool passed = f.nonFinite == 0 && f.bursts == 0 && f.clicks == 0 && f.neverSilent == 0 && f.renders > 0;
    std::printf("automation stress: %s\n", passed ? "passed" : "FAILED");
    return passed;
}
