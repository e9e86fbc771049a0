/*
 * Measures what happens to a plugin's output when a parameter or program changes while sound is
 * still ringing, by comparing renders with the change against renders without it. Each measurement
 * opens its own host, builds an input signal, passes it through `render` several times and reduces
 * the outputs to levels in dB with `power`, `db` and `windowLevels`. Parameter values and the
 * selected program stay in the host from one render to the next, so each measurement has to
 * restore its starting state before a render that depends on it. `measureHandover` runs a fixed
 * list of cases and collects their figures, and `runHandover` prints them and turns the bounds
 * into an exit status.
 */
#include "tools/orvhost/HandoverMeasures.h"

#include "tools/orvhost/AutomationSound.h"
#include "tools/orvhost/PluginHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr float kRate = 44100.0f;
// Any level the host does not ask for: Full Quality In Export must not raise Efficiency/Cpu
// behind a ramp of it.
constexpr int32_t kProcessLevelRealtime = 2;

// Both channels must have the same length, since `frames()` looks only at the left one. They start
// zero-filled, so the generators can stop writing early and leave silence behind for a tail to
// ring in.
struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
    size_t frames() const { return left.size(); }
};

// 220, 277 and 330 Hz, each at -12 dBFS, on both inputs, for `seconds` and then silence.
Stereo chord(size_t frames, double seconds)
{
    Stereo s(frames);
    const double amplitude = std::pow(10.0, -12.0 / 20.0);
    // Clamped to the buffer, so asking for more seconds than fit gives a chord that lasts to the
    // end.
    const size_t end = std::min(frames, static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < end; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double x = 0.0;
        for (double f : {220.0, 277.0, 330.0})
            x += amplitude * std::sin(2.0 * std::numbers::pi * f * t);
        // Three sines of about 0.251 peak at 0.754 at most, so the sum stays below full scale.
        s.left[i] = s.right[i] = static_cast<float>(x);
    }
    return s;
}

// Steady white noise at -12 dBFS peak, the two inputs independent.
Stereo steadyNoise(size_t frames)
{
    Stereo s(frames);
    // A fixed seed makes the noise the same on every run, which keeps figures from different runs
    // comparable.
    uint32_t state = 777u;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits are mapped to -1..1 and scaled by 0.25, about -12 dB: a shifted state of
        // 0 gives -0.25, 8388608 gives 0 and the largest gives just under 0.25. The low 8 bits are
        // dropped because they are the least random in a generator of this kind. The
        // multiplication wraps modulo 2^32, which is well defined for an unsigned type.
        return static_cast<float>(static_cast<double>(state >> 8) / 8388608.0 - 1.0) * 0.25f;
    };
    for (size_t i = 0; i < frames; ++i) {
        // The channels take alternate draws from one sequence, so left and right differ.
        s.left[i] = next();
        s.right[i] = next();
    }
    return s;
}

// A snare hit at 0: a noise burst and a 190 Hz body, both decaying within about 0.2 s.
Stereo snare(size_t frames, float rate)
{
    Stereo s(frames);
    uint32_t noise = 12345u;
    // By 0.3 s the body has decayed by exp(-6) to about 0.001, so cutting the hit off there leaves
    // no audible step. The rest of the buffer stays silent, so what is heard later is the tail.
    for (size_t i = 0; i < frames && i < static_cast<size_t>(0.3 * rate); ++i) {
        const double t = static_cast<double>(i) / rate;
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        const double x = 0.5 * white * std::exp(-t / 0.04) +
                         0.4 * std::sin(2.0 * std::numbers::pi * 190.0 * t) * std::exp(-t / 0.05);
        s.left[i] = s.right[i] = static_cast<float>(x);
    }
    return s;
}

// Renders `input` at `rate` in blocks of `block`; before each block `change(at)` may set
// parameters (at = the block's first frame).
template <class Change>
Stereo render(PluginHost& host, const Stereo& input, float rate, int block, Change change)
{
    host.setProcessLevel(kProcessLevelRealtime);
    host.start(rate, block);
    // The output is exactly as long as the input, so an input must carry enough trailing silence
    // for any tail that is to be measured.
    Stereo out(input.frames());
    // Scratch space for output channels 3 and 4, one block each, overwritten by every block and
    // not measured.
    std::vector<float> rear(static_cast<size_t>(block) * 2);
    for (size_t at = 0; at < input.frames(); at += static_cast<size_t>(block)) {
        // The last block may be shorter: 176400 frames in blocks of 1024 end with one of 272.
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), input.frames() - at));
        // Must come before `process`, so that a change made at `at` already applies to the block
        // starting there. Changes can therefore fall only on multiples of `block`.
        change(at);
        const float* in[2] = {input.left.data() + at, input.right.data() + at};
        float* outs[4] = {out.left.data() + at, out.right.data() + at, rear.data(), rear.data() + block};
        host.process(in, outs, n);
    }
    host.stop();
    return out;
}

// Mean over time of the summed squares of both channels, not their average: 0.5 held on both gives
// 0.5, about -3 dB. Frames past the end of the signal add nothing but still count in the divisor,
// so they act as silence. `to` must not be less than `from`, as the difference is unsigned; an
// empty range gives 0.
double power(const Stereo& s, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to && i < s.frames(); ++i)
        sum += static_cast<double>(s.left[i]) * s.left[i] + static_cast<double>(s.right[i]) * s.right[i];
    return sum / static_cast<double>(std::max<size_t>(1, to - from));
}

// Takes a ratio of powers, not amplitudes: 4 gives about 6 dB. The floor of 1e-30 turns zero power
// into -300 dB instead of minus infinity, and the count of silent windows relies on that value.
double db(double powerRatio)
{
    return 10.0 * std::log10(std::max(powerRatio, 1e-30));
}

// Truncates: 44100 Hz gives 220.5, so 220 frames, slightly less than 5 ms.
int windowFrames(float rate)
{
    return static_cast<int>(rate * 0.005f);
}

// Level of each window of `window` frames from `from` to `to`, in dB.
std::vector<double> windowLevels(const Stereo& s, size_t from, size_t to, int window)
{
    std::vector<double> levels;
    const size_t w = static_cast<size_t>(window);
    // Windows do not overlap, and a remainder shorter than one window is left out: 88200 frames in
    // windows of 220 give 400 levels. `window` must be at least 1, because the loop advances by
    // it.
    for (size_t at = from; at + w <= to; at += w)
        levels.push_back(db(power(s, at, at + w)));
    return levels;
}

// The program is selected before Mix is set, because the value goes to the program selected at
// that moment. Mix at 1 leaves the wet signal alone to be measured.
bool openAt(PluginHost& host, const std::string& library, const std::string& program, std::string& error)
{
    if (!host.open(library)) {
        error = host.error();
        return false;
    }
    const int index = host.findProgram(program);
    if (index < 0) {
        error = "no program " + program;
        return false;
    }
    host.selectProgram(index);
    host.setParameterValue(host.findParameter("Mix"), 1.0f);
    return true;
}

} // namespace

// Uses one host for all its renders: two held at the ends, one ramped, then `kRampHeldBetween`
// more held at values in between. Each lasts 4 s, so a higher count directly lengthens the run.
bool measureRamp(const std::string& library, const std::string& parameter, float from, float to, int block,
                 HandoverInput kind, RampFigure& f, std::string& error)
{
    // The 1.5 s before the ramp let the reverb build up to a steady level, so the ramp is not
    // compared with a room still filling.
    const size_t rampAt = static_cast<size_t>(1.5 * kRate);
    const size_t rampFrames = static_cast<size_t>(2.0 * kRate);
    const size_t frames = rampAt + rampFrames + static_cast<size_t>(0.5 * kRate);
    const Stereo held = kind == HandoverInput::Chord ? chord(frames, 10.0) : steadyNoise(frames);
    PluginHost host;
    if (!openAt(host, library, "Default Program", error))
        return false;
    const int p = host.findParameter(parameter);
    if (p < 0) {
        error = "no parameter " + parameter;
        return false;
    }
    const auto staticAt = [&](float value) {
        host.setParameterValue(p, value);
        return render(host, held, kRate, block, [](size_t) {});
    };
    const Stereo start = staticAt(from);
    const Stereo end = staticAt(to);
    // The render held at `to` left the parameter there, and the ramp's callback writes nothing
    // before `rampAt`, so the start value has to be put back here.
    host.setParameterValue(p, from);
    const Stereo ramp = render(host, held, kRate, block, [&](size_t at) {
        if (at >= rampAt && at < rampAt + rampFrames) {
            // The share is taken at the block's first frame, so it stays below 1 and the parameter
            // stops just short of `to`. With blocks of 1024 the last step is at frame 153600, a
            // share of 87450 / 88200 = 0.991, so a ramp from 0.2 to 0.6 ends near 0.597 and stays
            // there.
            const float share = static_cast<float>(at - rampAt) / static_cast<float>(rampFrames);
            host.setParameterValue(p, from + (to - from) * share);
        }
    });
    // The quieter end is the reference, so a ramp towards a softer setting is not counted as a dip
    // merely for arriving there.
    const double quieter =
        std::min(db(power(start, rampAt, rampAt + rampFrames)), db(power(end, rampAt, rampAt + rampFrames)));
    f = RampFigure{};
    f.parameter = parameter;
    f.from = from;
    f.to = to;
    f.blockFrames = block;
    const int window = windowFrames(kRate);
    const std::vector<double> levels = windowLevels(ramp, rampAt, rampAt + rampFrames, window);
    f.lowestWindowDb = 1e9;
    for (double level : levels) {
        f.lowestWindowDb = std::min(f.lowestWindowDb, level - quieter);
        f.windowsBelow += level - quieter < -6.0 ? 1 : 0;
        // Only the -300 dB floor of `db` gets this low, so this counts windows with practically no
        // output at all.
        f.silentWindows += level <= -299.0 ? 1 : 0;
    }
    // The static renders' own quietest windows: a chord beats, so some 5 ms windows of a
    // steady reverb lie well below its mean.
    f.staticLowestDb = 1e9;
    // Each static render is measured against its own mean here, not against `quieter`, so a
    // difference in loudness between the ends does not enter the figure.
    for (const Stereo* s : {&start, &end}) {
        const double mean = db(power(*s, rampAt, rampAt + rampFrames));
        for (double level : windowLevels(*s, rampAt, rampAt + rampFrames, window))
            f.staticLowestDb = std::min(f.staticLowestDb, level - mean);
    }
    // The gap as `validate --automation --sound` reads it: against the deepest window of the
    // renders held at the ends and at values between (the chord beats, and falls into the room's
    // notches at some values only).
    std::vector<std::vector<double>> heldLevels = {windowLevels(start, rampAt, rampAt + rampFrames, window),
                                                   windowLevels(end, rampAt, rampAt + rampFrames, window)};
    // The values divide the range evenly and leave out the ends, which are already in the list.
    // With 63 between, 0.2 to 0.6 is sampled at 0.20625, 0.2125 and so on.
    for (int k = 1; k <= kRampHeldBetween; ++k)
        heldLevels.push_back(windowLevels(staticAt(from + (to - from) * static_cast<float>(k) / (kRampHeldBetween + 1)),
                                          rampAt, rampAt + rampFrames, window));
    f.gapDb = rampGapDb(levels, heldLevels);
    // The same chatter figure as `validate --automation --sound`'s.
    f.modulationExcessDb = rampChatterDb(levels, windowLevels(start, rampAt, rampAt + rampFrames, window),
                                         windowLevels(end, rampAt, rampAt + rampFrames, window),
                                         static_cast<double>(window) / kRate);
    return true;
}

// Renders the same hit twice through one host, first plain and then nudged. The plain render has
// to come first, because the nudged one leaves the parameter at its moved value.
bool measureNudge(const std::string& library, const NudgeCase& c, NudgeFigure& f, std::string& error)
{
    // Rounded down to a multiple of the 64-frame block, so the measured second starts exactly at
    // the block where the parameter moves: 22050 becomes 22016 at 44.1 kHz.
    const size_t nudgeAt = static_cast<size_t>(0.5 * c.sampleRate) / 64 * 64;
    const Stereo hit = snare(static_cast<size_t>(2.0 * c.sampleRate), c.sampleRate);
    PluginHost host;
    if (!openAt(host, library, c.program, error))
        return false;
    // Applied after `openAt`, so a setting named Mix replaces the full Mix, and before the value
    // of `p` is read, so the nudge starts from the value set here.
    for (const auto& [name, value] : c.settings)
        host.setParameterValue(host.findParameter(name), value);
    const int p = host.findParameter(c.parameter);
    if (p < 0) {
        error = "no parameter " + c.parameter;
        return false;
    }
    const float value = host.parameterValue(p);
    const int hold = host.findParameter("Hold");
    // A negative time becomes the signal's length, which no block start reaches, so Hold stays
    // off. A time of 0 turns it on from the first block.
    const size_t holdAt = c.holdAt < 0.0f ? hit.frames() : static_cast<size_t>(c.holdAt * c.sampleRate) / 64 * 64;
    const auto holding = [&](size_t at) { host.setParameterValue(hold, at >= holdAt ? 1.0f : 0.0f); };
    // Each render starts from the program's values, which hold the last ones set.
    host.setParameterValue(hold, 0.0f);
    const Stereo plain = render(host, hit, c.sampleRate, 64, holding);
    host.setParameterValue(hold, 0.0f);
    const Stereo nudged = render(host, hit, c.sampleRate, 64, [&](size_t at) {
        host.setParameterValue(p, at >= nudgeAt ? value + c.delta : value);
        holding(at);
    });
    host.setParameterValue(hold, 0.0f);
    // An exact comparison with no tolerance; a NaN in either render makes it false, since NaN is
    // not equal to itself.
    f.identical = nudged.left == plain.left && nudged.right == plain.right;
    const size_t second = static_cast<size_t>(c.sampleRate);
    f.program = c.program;
    f.parameter = c.parameter;
    f.nextSecondDb = db(power(nudged, nudgeAt, nudgeAt + second) / power(plain, nudgeAt, nudgeAt + second));
    f.finite = true;
    for (const std::vector<float>* channel : {&nudged.left, &nudged.right})
        f.finite = f.finite && std::all_of(channel->begin(), channel->end(), [](float x) { return std::isfinite(x); });
    return true;
}

// Opens on the target program first and moves to the source afterwards, so both have had Mix set
// before any audio runs and the switch during the render needs no further parameter change.
bool measureProgramChange(const std::string& library, const std::string& from, const std::string& to,
                          ProgramChangeFigure& f, std::string& error)
{
    PluginHost host;
    if (!openAt(host, library, to, error))
        return false;
    // Both programs at Mix 100: each keeps the value it is given while the effect lives.
    const int target = host.currentProgram();
    const int source = host.findProgram(from);
    if (source < 0) {
        error = "no program " + from;
        return false;
    }
    host.selectProgram(source);
    host.setParameterValue(host.findParameter("Mix"), 1.0f);
    // Has to be a multiple of 64, because the callback tests `at == changeAt` and would otherwise
    // never switch: 13230 becomes 13184. The snare is almost over by then, so mainly its tail is
    // heard.
    const size_t changeAt = static_cast<size_t>(0.3 * kRate) / 64 * 64;
    const Stereo input = snare(static_cast<size_t>(2.4 * kRate), kRate);
    const int window = windowFrames(kRate);
    const auto lowestAfter = [&](const Stereo& out) {
        // The reference is the 882 frames just before the change in the same render. The tail's
        // natural decay therefore lowers the result too, which is why the unchanged render is
        // measured in the same way.
        const double before = db(power(out, changeAt - static_cast<size_t>(0.02 * kRate), changeAt));
        double lowest = 1e9;
        for (double level : windowLevels(out, changeAt, changeAt + static_cast<size_t>(0.2 * kRate), window))
            lowest = std::min(lowest, level - before);
        return lowest;
    };
    f.from = from;
    f.to = to;
    const Stereo unchanged = render(host, input, kRate, 64, [](size_t) {});
    // Rendered after the unchanged one, since it ends with the target program selected.
    const Stereo changed = render(host, input, kRate, 64, [&](size_t at) {
        if (at == changeAt)
            host.selectProgram(target);
    });
    host.selectProgram(source);
    f.unchangedLowestDb = lowestAfter(unchanged);
    f.lowestWindowDb = lowestAfter(changed);
    // The two ranges compared end at frame 101384, inside the 105840 rendered, so neither is
    // diluted by missing frames.
    const size_t later = changeAt + static_cast<size_t>(1.0 * kRate);
    const size_t second = static_cast<size_t>(kRate);
    f.laterSecondDb = db(power(changed, later, later + second) / power(unchanged, later, later + second));
    return true;
}

// Stops at the first failure and leaves the figures gathered so far in `figures`.
bool measureHandover(const std::string& library, HandoverFigures& figures, std::string& error)
{
    struct Ramp {
        const char* parameter;
        float from, to;
    };
    const Ramp ramps[] = {
        {"Room Size", 0.2f, 0.6f},
        {"Room Size", 0.2f, 0.3f},
        {"Seed/Variation", 0.1f, 0.5f},
        {"Efficiency/Cpu", 0.1f, 0.5f},
    };
    for (const Ramp& r : ramps) {
        // The block length sets how coarse the ramp is: its 2 s are covered in 1378 steps at 64
        // frames but only 86 at 1024.
        for (int block : {64, 256, 1024}) {
            RampFigure f;
            if (!measureRamp(library, r.parameter, r.from, r.to, block, HandoverInput::Chord, f, error))
                return false;
            figures.ramps.push_back(f);
        }
    }
    NudgeFigure nudge;
    NudgeCase hall;
    hall.program = "Hall Cathedral 1";
    hall.parameter = "Room Size";
    if (!measureNudge(library, hall, nudge, error))
        return false;
    figures.nudges.push_back(nudge);
    const std::pair<const char*, const char*> changes[] = {
        {"Default Program", "FX Auxiliary Verb"},  {"FX Auxiliary Verb", "Default Program"},
        {"Hall Cathedral 1", "Plate Brass"},       {"Default Program", "Drums Short Snare"},
        {"Hall Cathedral 1", "Drums Short Snare"},
    };
    for (const auto& [from, to] : changes) {
        ProgramChangeFigure f;
        if (!measureProgramChange(library, from, to, f, error))
            return false;
        figures.programChanges.push_back(f);
    }
    return true;
}

// Returns 2 for a missing argument or a failed measurement, 1 when a bound is missed and 0
// otherwise, so a caller can tell a bad result from a run that did not finish.
int runHandover(const std::vector<std::string>& args)
{
    if (args.empty()) {
        std::fprintf(stderr, "orvhost: usage: orvhost handover LIB\n");
        return 2;
    }
    HandoverFigures figures;
    std::string error;
    if (!measureHandover(args[0], figures, error)) {
        std::fprintf(stderr, "orvhost: %s\n", error.c_str());
        return 2;
    }
    // Updated after each line is printed, so a missed bound does not cut the report short. The
    // bounds are written so that a NaN figure fails them.
    bool held = true;
    std::printf("ramp over 2 s, Default Program, Mix 100, chord        block  lowest 5 ms  below -6 dB  silent  "
                "7-13 Hz mod.  static lowest  gap\n");
    for (const RampFigure& f : figures.ramps) {
        std::printf("%-16s %.1f -> %.1f %24d %9.1f dB %12d %7d %+9.1f dB %9.1f dB %+6.1f dB\n", f.parameter.c_str(),
                    f.from, f.to, f.blockFrames, f.lowestWindowDb, f.windowsBelow, f.silentWindows,
                    f.modulationExcessDb, f.staticLowestDb, f.gapDb);
        // The chord's static renders dip below their own mean: the verdict is on the gap against
        // the held renders' deepest window, as the sound check gives it.
        held = held && f.silentWindows == 0 && f.gapDb <= 6.0 && f.modulationExcessDb <= 1.0;
    }
    for (const NudgeFigure& f : figures.nudges) {
        // The parameter, step and time are fixed text that matches the case set up in
        // `measureHandover`; change them together.
        std::printf("%s, snare, Room Size +0.001 at 0.5 s: next second %+.1f dB\n", f.program.c_str(), f.nextSecondDb);
        held = held && std::fabs(f.nextSecondDb) <= 3.0;
    }
    for (const ProgramChangeFigure& f : figures.programChanges) {
        std::printf("snare, program change %s -> %s at 0.3 s: lowest 5 ms in 200 ms %+.1f dB (%+.1f dB unchanged), "
                    "1 to 2 s after %+.1f dB\n",
                    f.from.c_str(), f.to.c_str(), f.lowestWindowDb, f.unchangedLowestDb, f.laterSecondDb);
        held = held && f.lowestWindowDb >= -10.0;
    }
    return held ? 0 : 1;
}
