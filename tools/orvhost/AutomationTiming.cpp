/*
 * Times an effect's processing call while its parameters are automated at different densities, and
 * holds the times against real-time budgets. For each load pattern, measureAutomationTiming has
 * render play noise through a newly made effect several times, reduces each run to a median, 99th
 * percentile and worst period, and takes the median of those over the runs. Limits are then
 * applied to the reduced figures, which the print and verdict functions at the end only read. Runs
 * share no mutable state, and one compile-time flag decides whether periods are judged on thread
 * CPU time or on wall time.
 */
#include "tools/orvhost/AutomationTiming.h"

#include "effect/ParameterTable.h"
#include "host/SpeakerArrangement.h"
#include "tools/hostclient/HostedEffect.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace {

constexpr float kRate = 48000.0f;
constexpr int kOutputs = 4;
// Every pattern's callFrames must divide this, since render steps through a period in whole calls:
// 64 gives one call per period, 1 gives 64.
constexpr int kPeriodFrames = 64;
constexpr float kNoiseLevel = 0.25f;
// The real-time bounds: of one 64-frame period's budget at 48 kHz (1,333 us), a tenth at the
// 99th percentile and a quarter at the worst; of a second of audio with a value before every
// sample, a tenth of a second of CPU for Time alone and a quarter for every parameter.
constexpr double kP99Share = 0.1;
constexpr double kWorstShare = 0.25;
constexpr double kTimeEachSampleLimit = 0.1;
constexpr double kAllEachSampleLimit = 0.25;

enum class Moving { None, Decay, All, Time };

// A pattern can be held to the per-period shares, to a CPU rate, or to neither: periodBounds false
// and a limit of 0.0 each switch their check off, so the steady pattern is only reported.
struct Pattern {
    const char* name;
    Moving moving;
    int callFrames;
    // Bounds: per period (p99 and worst as shares of the budget), or CPU per second of audio.
    bool periodBounds;
    double cpuPerSecondLimit;
};

const Pattern kPatterns[] = {
    {"steady, nothing moves, 64-frame calls", Moving::None, 64, false, 0.0},
    {"decay controls every call, 64-frame calls", Moving::Decay, 64, true, 0.0},
    {"all 24 every call, 64-frame calls", Moving::All, 64, true, 0.0},
    {"Time before every sample, 1-frame calls", Moving::Time, 1, false, kTimeEachSampleLimit},
    {"all 24 before every sample, 1-frame calls", Moving::All, 1, false, kAllEachSampleLimit},
};

const int32_t kDecayControls[] = {kTime, kLowXOverFreq, kLowTimeMult, kHighXOverFreq, kHighTimeMult};

bool moves(Moving moving, int32_t index)
{
    switch (moving) {
    case Moving::None:
        return false;
    case Moving::Time:
        return index == kTime;
    case Moving::Decay:
        return std::find(std::begin(kDecayControls), std::end(kDecayControls), index) != std::end(kDecayControls);
    case Moving::All:
        return true;
    }
    return false;
}

// Where a moving parameter is at frame t: a triangle of period one second, each parameter at its
// own phase, over 0.2..0.8. The switches move within their off half: Hold on would spare the
// decay designs, which is the cost to be measured. Efficiency stays within its bottom tenth, where
// the network has its most taps.
float valueAt(int32_t index, long t)
{
    // Dividing the index by 24 spreads the parameters evenly over the one-second cycle. Index 6 at
    // frame 0 has phase 0.25, so tri is 0.5 and an ordinary parameter gets 0.5; half a second
    // later its phase is 0.75 and tri is again 0.5, now falling.
    const double phase = std::fmod(static_cast<double>(t) / kRate + index / 24.0, 1.0);
    const double tri = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
    // The switches' range works out to 0.05 to 0.45, which stays below 0.5 at the triangle's peak.
    const bool isSwitch = index == kHold || index == kSurroundRotate || index == kFullQualityInExport;
    if (isSwitch)
        return static_cast<float>(0.05 + 0.4 * tri);
    if (index == kEfficiency)
        return static_cast<float>(0.1 * tri);
    return static_cast<float>(0.2 + 0.6 * tri);
}

// The calling thread's CPU time, in seconds.
double threadCpuSeconds()
{
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0.0;
    // FILETIME holds a 64-bit count of 100 ns units in two 32-bit halves, hence the shift to join
    // them and the factor 1e-7 to get seconds.
    const auto ticks = [](const FILETIME& f) {
        return static_cast<double>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) * 1e-7;
#else
    timespec now{};
    // This clock advances only while the calling thread runs, so time lost to preemption is not
    // counted, and neither is work done on other threads.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#endif
}

double wallSeconds()
{
    // The steady clock never steps backwards, but its epoch is arbitrary, so only differences
    // between two readings mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whether one period can be timed on the thread's CPU clock.
constexpr bool kCpuClockFine =
#if defined(_WIN32)
    false;
#else
    true;
#endif

// Takes its own copy because nth_element reorders the values. The rank is the share of the count,
// rounded down: 750 periods at 0.99 give index 742, with 7 values ranked above it. The clamp keeps
// a share of 1.0 on the last element.
double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

// With an even count this is the upper of the two middle values, not their mean: four values give
// index 2.
double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

// One render of the pattern: its per-period times, in microseconds, and its totals.
struct Run {
    std::vector<double> cpuUs, wallUs;
    double cpuSeconds = 0.0, wallSeconds = 0.0;
    bool made = false;
};

Run render(PluginMain entry, HostCallback host, const Pattern& pattern, double seconds)
{
    Run run;
    const HostedEffect e(entry, host);
    if (!e)
        return run;
    // The program is selected before any parameter is set, so the values below are laid over it.
    // The block size announced is exactly the length of every later call.
    e.dispatch(opOpen);
    e.setSampleRate(kRate);
    e.setBlockSize(pattern.callFrames);
    e.setSpeakers(kArrangementQuad);
    e.dispatch(opSelectProgram, 0, 0);
    // The most taps the network has.
    e.setParameterValue(kEfficiency, 0.0f);
    float current[kParameterCount];
    for (int32_t i = 0; i < kParameterCount; ++i) {
        if (moves(pattern.moving, i))
            e.setParameterValue(i, valueAt(i, 0));
        // Reads back what the effect reports, not what was sent, so the change test in the loop
        // starts from the effect's own view of each parameter.
        current[i] = e.parameterValue(i);
    }
    e.resume();

    // At least one period is always rendered, so the caller can take a maximum of the times
    // without an empty check. One second gives 48000 / 64 = 750 periods.
    const long periods = std::max(1L, static_cast<long>(seconds * kRate) / kPeriodFrames);
    const long frames = periods * kPeriodFrames;
    // The fixed seed gives every run the same noise, and all of it is generated before the clocks
    // start, so its cost stays out of the figures.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(-kNoiseLevel, kNoiseLevel);
    std::vector<float> in[2], out[kOutputs];
    for (auto& c : in) {
        c.resize(static_cast<size_t>(frames));
        for (float& x : c)
            x = unit(rng);
    }
    for (auto& c : out)
        c.assign(static_cast<size_t>(kPeriodFrames), 0.0f);
    // Reserved up front so that storing a period's time never reallocates inside the measured
    // loop.
    run.cpuUs.reserve(static_cast<size_t>(periods));
    run.wallUs.reserve(static_cast<size_t>(periods));

    const double cpuStart = threadCpuSeconds(), wallStart = wallSeconds();
    for (long p = 0; p < periods; ++p) {
        const double cpu0 = kCpuClockFine ? threadCpuSeconds() : 0.0;
        const double wall0 = wallSeconds();
        for (int at = 0; at < kPeriodFrames; at += pattern.callFrames) {
            // Counts frames from the start of the run, so the parameter curves continue smoothly
            // across calls and periods.
            const long t = p * kPeriodFrames + at;
            if (pattern.moving != Moving::None) {
                for (int32_t i = 0; i < kParameterCount; ++i) {
                    if (!moves(pattern.moving, i))
                        continue;
                    // Only changes, as a host's automation sends them.
                    const float v = valueAt(i, t);
                    if (v != current[i]) {
                        e.setParameterValue(i, v);
                        current[i] = v;
                    }
                }
            }
            // Input is read at its place in the whole run, while the output buffers hold a single
            // period and are overwritten by the next one.
            float* ins[2] = {in[0].data() + t, in[1].data() + t};
            float* outs[kOutputs] = {out[0].data() + at, out[1].data() + at, out[2].data() + at, out[3].data() + at};
            e.processReplacing(ins, outs, pattern.callFrames);
        }
        run.wallUs.push_back((wallSeconds() - wall0) * 1e6);
        run.cpuUs.push_back(kCpuClockFine ? (threadCpuSeconds() - cpu0) * 1e6 : 0.0);
    }
    run.cpuSeconds = threadCpuSeconds() - cpuStart;
    run.wallSeconds = wallSeconds() - wallStart;
    run.made = true;
    return run;
}

} // namespace

// Answers one entry per selected pattern, in table order. If the effect cannot be made in any run,
// the result is empty and figures already gathered are dropped.
std::vector<TimingFigures> measureAutomationTiming(PluginMain entry, HostCallback host, const TimingOptions& options)
{
    std::vector<TimingFigures> all;
    for (const Pattern& pattern : kPatterns) {
        // The filter matches any part of the name: "all 24" selects two patterns, and a text that
        // matches none leaves the result empty.
        if (!options.only.empty() && std::string(pattern.name).find(options.only) == std::string::npos)
            continue;
        std::vector<double> cpuMedian, cpuP99, cpuWorst, wallMedian, wallP99, wallWorst, cpuRate, wallRate;
        for (int r = 0; r < std::max(1, options.repeats); ++r) {
            const Run run = render(entry, host, pattern, options.seconds);
            if (!run.made)
                return {};
            // Each run adds one number per statistic, so a single disturbed run does not set the
            // reported figure. The worst reported later is therefore the median of the runs'
            // worsts, not the longest period seen overall.
            cpuMedian.push_back(median(run.cpuUs));
            cpuP99.push_back(percentile(run.cpuUs, 0.99));
            cpuWorst.push_back(*std::max_element(run.cpuUs.begin(), run.cpuUs.end()));
            wallMedian.push_back(median(run.wallUs));
            wallP99.push_back(percentile(run.wallUs, 0.99));
            wallWorst.push_back(*std::max_element(run.wallUs.begin(), run.wallUs.end()));
            // Uses the periods actually rendered, not the seconds asked for, because render rounds
            // down to whole periods.
            const double audio = static_cast<double>(run.wallUs.size() * kPeriodFrames) / kRate;
            cpuRate.push_back(run.cpuSeconds / audio);
            wallRate.push_back(run.wallSeconds / audio);
        }
        TimingFigures f;
        f.pattern = pattern.name;
        f.callFrames = pattern.callFrames;
        f.periodFrames = kPeriodFrames;
        f.cpuKnown = kCpuClockFine;
        f.cpuMedianUs = median(cpuMedian);
        f.cpuP99Us = median(cpuP99);
        f.cpuWorstUs = median(cpuWorst);
        f.wallMedianUs = median(wallMedian);
        f.wallP99Us = median(wallP99);
        f.wallWorstUs = median(wallWorst);
        f.cpuSecondsPerSecond = median(cpuRate);
        f.wallSecondsPerSecond = median(wallRate);
        f.periodBudgetUs = 1e6 * kPeriodFrames / kRate;
        char text[160];
        if (pattern.periodBounds) {
            // With a budget of about 1333 us, the limits come to about 133 us for the 99th
            // percentile and 333 us for the worst period.
            f.p99LimitUs = kP99Share * f.periodBudgetUs;
            f.worstLimitUs = kWorstShare * f.periodBudgetUs;
            // The thread's CPU time where it can be read per call; elsewhere wall time, which a
            // preempted call inflates, so that it is for a pinned, idle core.
            const double p99 = f.cpuKnown ? f.cpuP99Us : f.wallP99Us;
            const double worst = f.cpuKnown ? f.cpuWorstUs : f.wallWorstUs;
            const char* clock = f.cpuKnown ? "CPU" : "wall";
            // Only one message is kept per pattern, so the worst period is looked at only when the
            // 99th percentile holds.
            if (p99 > f.p99LimitUs) {
                f.withinBounds = false;
                std::snprintf(text, sizeof text, "99th percentile %.0f us (%s) above %.0f us", p99, clock,
                              f.p99LimitUs);
                f.broken = text;
            } else if (worst > f.worstLimitUs) {
                f.withinBounds = false;
                std::snprintf(text, sizeof text, "worst %.0f us (%s) above %.0f us", worst, clock, f.worstLimitUs);
                f.broken = text;
            }
        }
        // This uses CPU time even where single periods cannot be timed on that clock, since the
        // total is read only at the two ends of a run.
        if (pattern.cpuPerSecondLimit > 0.0) {
            f.cpuPerSecondLimit = pattern.cpuPerSecondLimit;
            if (f.cpuSecondsPerSecond > f.cpuPerSecondLimit) {
                f.withinBounds = false;
                std::snprintf(text, sizeof text, "%.3f s of CPU per second of audio, above %.2f s",
                              f.cpuSecondsPerSecond, f.cpuPerSecondLimit);
                f.broken = text;
            }
        }
        all.push_back(f);
    }
    return all;
}

void printAutomationTiming(const std::vector<TimingFigures>& figures)
{
    std::printf("callback times at %.0f Hz, 128 taps, per 64-frame period (us; median / 99th / worst), "
                "and CPU and wall seconds per second of audio\n",
                static_cast<double>(kRate));
    for (const TimingFigures& f : figures) {
        std::printf("  %-44s", f.pattern.c_str());
        // Per-period CPU columns are left out where they would hold only zeros; the CPU rate over
        // the whole run is still printed.
        if (f.cpuKnown)
            std::printf(" CPU %6.1f %6.1f %6.1f |", f.cpuMedianUs, f.cpuP99Us, f.cpuWorstUs);
        std::printf(" wall %6.1f %6.1f %6.1f | %.4f CPU s/s, %.4f wall s/s", f.wallMedianUs, f.wallP99Us, f.wallWorstUs,
                    f.cpuSecondsPerSecond, f.wallSecondsPerSecond);
        if (!f.withinBounds)
            std::printf("  OVER BUDGET: %s", f.broken.c_str());
        std::printf("\n");
    }
}

bool automationTimingWithinBounds(const std::vector<TimingFigures>& figures)
{
    // No figures counts as a failure, because all_of on an empty range would answer true and pass
    // a measurement that never took place.
    if (figures.empty())
        return false;
    return std::all_of(figures.begin(), figures.end(), [](const TimingFigures& f) { return f.withinBounds; });
}
