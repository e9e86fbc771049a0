/*
 * Renders every program of a plug-in library offline while its controls move, and compares the
 * loudness with that of renders whose controls stand still. Each render opens a fresh host, so
 * nothing rings over from one to the next, and the stimuli are computed from fixed sequences, so
 * the renders being compared hear the same input. Levels in short windows go through the measuring
 * functions, and their figures go into one Tally per check. runAutomationSound walks the programs,
 * fills the tallies and passes only when every tally measured something and none failed.
 */
#include "tools/orvhost/AutomationSound.h"

#include "tools/orvhost/PluginHost.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <optional>

namespace {

constexpr double kRate = 44100.0;
// Stands for a power of exactly 0, whose logarithm does not exist. It lies below kWindowFloorDb,
// so a silent window is raised to that floor.
constexpr double kSilentDb = -400.0;
constexpr double kWindowSeconds = 0.005;
constexpr double kWidestWindowSeconds = 0.08;
// Failures listed per check without --verbose; the rest are counted.
constexpr int kListedFailures = 10;
// A silent window counts as this level, so that a figure stays readable; see windowLevelsDb.
constexpr double kWindowFloorDb = -200.0;

// Positions in the plug-in's parameter list, used for every read and write of a value. They have
// to follow the plug-in's order, or a check moves a different control than its messages say.
constexpr int kMix = 0;
constexpr int kTime = 1;
constexpr int kPreDelay = 9;
constexpr int kRoomSize = 6;
constexpr int kEfficiency = 7;
constexpr int kSeed = 14;
constexpr int kGateAmount = 16;

// Ramps: a sustained chord, the ramp after a second of it, two seconds long, and a tenth of a
// second after it in which a late gap would still show.
constexpr double kToneDbfs = -12.0;
constexpr double kChordHz[] = {220.0, 277.0, 330.0};
constexpr double kRampFromSeconds = 1.0;
constexpr double kRampSeconds = 2.0;
constexpr double kRampAfterSeconds = 0.1;
constexpr double kRampMaxDropDb = 6.0;
constexpr double kRampMaxModulationRiseDb = 1.0;
constexpr int kStaticBlockFrames = 256;
// Renders held at values between a ramp's ends (kRampHeldBetween of them): a second to settle, a
// second measured.
constexpr double kHeldSettleSeconds = 1.0;
constexpr double kHeldSeconds = 2.0;
// Frames between two values, and at the same time the render's block size, since the hook runs
// once per block: about 1.5, 5.8 and 23 ms at 44.1 kHz.
constexpr int kValueIntervals[] = {64, 256, 1024};

struct Ramp {
    const char* control;
    int index;
    float from, to;
};
// The values are normalised, 0 to 1. Room Size appears twice, once over a wide span and once over
// a narrow one, where the same two seconds give a slower change.
constexpr Ramp kRamps[] = {
    {"Room Size", kRoomSize, 0.2f, 0.6f},
    {"Room Size", kRoomSize, 0.2f, 0.3f},
    {"Seed/Variation", kSeed, 0.1f, 0.5f},
    {"Efficiency/Cpu", kEfficiency, 0.1f, 0.5f},
};

// A nudge: a snare hit, Room Size moved by a thousandth half a second later, the next second's
// energy against the unchanged render's.
constexpr double kSnareAtSeconds = 0.1;
constexpr double kSnarePeakDbfs = -10.0;
constexpr double kNudgeAtSeconds = 0.5;
constexpr float kNudge = 0.001f;
constexpr double kNudgeMaxChangeDb = 3.0;
constexpr double kNoTailDb = -100.0;

// A program change: half a second of pink noise, the change 0.45 s into its tail, the 200 ms
// after it against the 50 ms before. Only tails that ring long enough to stay within the bound
// on their own are measured: a Time of at least 1.5 s falls 8 dB in 200 ms.
constexpr double kBurstFromSeconds = 0.05;
constexpr double kBurstSeconds = 0.5;
constexpr double kChangeAtSeconds = 1.0;
constexpr double kBeforeChangeSeconds = 0.05;
constexpr double kAfterChangeSeconds = 0.2;
constexpr double kChangeMaxDropDb = 10.0;
constexpr double kChangeMinTimeMs = 1500.0;
constexpr int kChangeTarget = 0;            // "Default Program"
constexpr int kChangeTargetForDefault = 38; // "FX Auxiliary Verb"
// What the old tail passes through after a change: Width, Pre-delay, the wet EQ's four controls and
// the surround's three.
constexpr int kSharedStages[] = {8, 9, 10, 11, 12, 13, 20, 21, 22};

// A Time drop: pink noise for as long as the program's Time (2 s at least, 8 s at most) so that
// the tail has built up, then Time dropped, the peak of the next second against a render at the
// new Time throughout. The wet output is heard a pre-delay after the network, the engine takes a
// value at its next design point (64 frames at most) and fades the old tail down over 20 ms
// without a click, so before that lead the output is the old Time's: there it is held to at most
// 3 dB above the louder of the two static renders (no jump), after it to the new Time's.
constexpr double kNoiseDbfs = -12.0;
constexpr double kDropFadeSeconds = 0.02;
constexpr int kDesignFrames = 64;
constexpr double kMaxPreDelayMs = 500.0;
constexpr double kMinDropAtSeconds = 2.0;
constexpr double kMaxDropAtSeconds = 8.0;
constexpr double kAfterDropSeconds = 1.0;
constexpr double kDropMaxRiseDb = 3.0;
constexpr double kTimeLowMs = 100.0;
constexpr double kTimeHighMs = 20000.0;

// Cuts off the fraction: 0.005 s is 220.5 frames and gives a window of 220.
std::size_t frames(double seconds)
{
    return static_cast<std::size_t>(seconds * kRate);
}

// Takes a power, not an amplitude, hence the factor 10: a mean square of 0.25 gives -6.0 dB.
double toDb(double power)
{
    return power > 0.0 ? 10.0 * std::log10(power) : kSilentDb;
}

// The level holds for each tone on its own. At -12 dBFS one tone has an amplitude of about 0.251,
// so the three together stay below 0.76 and cannot pass full scale.
std::vector<float> chord(double seconds)
{
    std::vector<float> out(frames(seconds));
    const double amplitude = std::pow(10.0, kToneDbfs / 20.0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        double sum = 0.0;
        for (double hz : kChordHz)
            sum += amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate);
        out[i] = static_cast<float>(sum);
    }
    return out;
}

// Pink noise of a fixed sequence at `rmsDbfs`, over `seconds` from `startSeconds`, silent around it.
std::vector<float> pinkNoise(double startSeconds, double seconds, double totalSeconds, double rmsDbfs)
{
    std::vector<float> out(frames(totalSeconds), 0.0f);
    uint32_t state = 31337u;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<double> pink(frames(seconds));
    double power = 0.0;
    for (double& sample : pink) {
        // An integer sequence that wraps at 32 bits. Since the state always starts from the same
        // number, each call with the same arguments returns the same noise.
        state = state * 1664525u + 1013904223u;
        const double white = 2.0 * static_cast<double>(state) / 4294967296.0 - 1.0;
        // A sum of one-pole low-passes with different corners, fed with the same white noise,
        // approaches pink noise's fall of 3 dB per octave. b6 is set after the sum, so each sample
        // uses the white value of the one before.
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        sample = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        b6 = white * 0.115926;
        power += sample * sample;
    }
    // The level is measured on the finished noise and then scaled, so the RMS comes out exact
    // whatever the filters add: -12 dB gives 0.251. This needs at least one frame of noise, as the
    // power is divided by their number.
    const double scale = std::pow(10.0, rmsDbfs / 20.0) / std::sqrt(power / static_cast<double>(pink.size()));
    const std::size_t start = frames(startSeconds);
    for (std::size_t i = 0; i < pink.size() && start + i < out.size(); ++i)
        out[start + i] = static_cast<float>(pink[i] * scale);
    return out;
}

std::vector<float> snare(double totalSeconds)
{
    std::vector<float> out(frames(totalSeconds), 0.0f);
    uint32_t state = 4242u;
    const std::size_t start = frames(kSnareAtSeconds);
    const double peak = std::pow(10.0, kSnarePeakDbfs / 20.0);
    for (std::size_t i = 0; i < frames(0.3) && start + i < out.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = 2.0 * static_cast<double>(state) / 4294967296.0 - 1.0;
        // The envelope has a time constant of 50 ms, so at the end of the 0.3 s it is down to
        // exp(-6), about 52 dB below the start, and the cut there makes no audible step.
        out[start + i] = static_cast<float>(peak * noise * std::exp(-static_cast<double>(i) / kRate / 0.05));
    }
    return out;
}

// Called before each block with the block's first frame; may change the effect.
using BlockHook = std::function<void(PluginHost&, std::size_t)>;

// The program fully wet (Mix typed as "100" after the selection, as a user would set it) on the
// stimulus in both inputs, in blocks of `block` frames, the hook run before each block.
std::optional<std::vector<std::vector<float>>> render(const std::string& library, int program,
                                                      const std::vector<float>& stimulus, int block,
                                                      const BlockHook& hook, std::string& error)
{
    PluginHost host;
    if (!host.open(library)) {
        error = host.error();
        return std::nullopt;
    }
    // The order matters: selecting a program brings its own values, so Mix has to be set after it.
    // A hook that selects another program has to set Mix again.
    host.selectProgram(program);
    host.setParameterFromText(kMix, "100");
    host.start(static_cast<float>(kRate), block);
    std::vector<std::vector<float>> out(2, std::vector<float>(stimulus.size()));
    std::vector<float> scratch(static_cast<std::size_t>(block) * 2);
    for (std::size_t at = 0; at < stimulus.size(); at += static_cast<std::size_t>(block)) {
        // The last block takes what is left: 136710 frames in blocks of 256 end with a block of 6.
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), stimulus.size() - at));
        if (hook)
            hook(host, at);
        const float* ins[2] = {stimulus.data() + at, stimulus.data() + at};
        float* outs[2] = {out[0].data() + at, out[1].data() + at};
        host.process(ins, outs, n);
    }
    host.stop();
    return out;
}

// A square law over 0 to 500 ms: 0.5 gives 125 ms.
double preDelayMs(float normalised)
{
    return kMaxPreDelayMs * static_cast<double>(normalised) * static_cast<double>(normalised);
}

// An exponential law from 100 ms to 20 s: 0 gives 100 ms, 0.5 about 1414 ms and 1 gives 20000 ms.
double timeMs(float normalised)
{
    return kTimeLowMs * std::pow(kTimeHighMs / kTimeLowMs, static_cast<double>(normalised));
}

// The inverse of timeMs. It is not clamped: below 100 ms the result is negative, and the caller
// has to limit it.
float timeNormalised(double ms)
{
    return static_cast<float>(std::log(ms / kTimeLowMs) / std::log(kTimeHighMs / kTimeLowMs));
}

// Collects one check's figures: how many there were, how many failed, and the worst with its
// place. A higher figure is worse. The title is only pointed to and must outlive the tally, as a
// string literal does.
struct Tally {
    explicit Tally(const char* name) : title(name) {}
    const char* title;
    int measured = 0;
    int failed = 0;
    int wider = 0; // measured over a window wider than 5 ms
    // Lower than any real figure, so the first one added replaces it.
    double worst = -1e9;
    std::string worstWhere;
    void add(double figure, double bound, const std::string& where, bool verbose, std::size_t window = 0,
             bool silent = false)
    {
        ++measured;
        // The default window of 0 marks a figure that was not taken over windows. One of 440
        // frames counts as wider and is printed as 10 ms.
        if (window > frames(kWindowSeconds))
            ++wider;
        const std::string windowText =
            window > frames(kWindowSeconds)
                ? " (" + std::to_string(static_cast<int>(std::lround(1000.0 * static_cast<double>(window) / kRate))) +
                      " ms windows: its own sound dips further over 5 ms)"
                : "";
        if (figure > worst) {
            worst = figure;
            worstWhere = where + windowText;
        }
        // Written as a negation so that a NaN, which compares false with everything, counts as a
        // failure.
        const bool fails = !(figure <= bound);
        if (fails)
            ++failed;
        // The failure is already counted here, so the comparison lets exactly the first ten
        // failures through.
        if ((fails && failed <= kListedFailures) || verbose)
            std::printf("    %s %s: %+.1f dB (bound %+.1f)%s%s%s\n", title, where.c_str(), figure, bound,
                        silent ? ", to digital silence" : "", windowText.c_str(), fails ? ", FAILED" : "");
    }
};

// Relies on windowLevelsDb raising silent windows to exactly kWindowFloorDb.
bool reachesFloor(const std::vector<double>& levelsDb)
{
    return std::any_of(levelsDb.begin(), levelsDb.end(), [](double level) { return level <= kWindowFloorDb; });
}

std::string programLabel(const PluginHost& names, int program)
{
    return "program " + std::to_string(program) + " \"" + names.programName(program) + "\"";
}

} // namespace

std::vector<double> windowLevelsDb(const std::vector<std::vector<float>>& channels, std::size_t from, std::size_t to,
                                   std::size_t window)
{
    std::vector<double> levels;
    if (channels.empty() || window == 0)
        return levels;
    to = std::min(to, channels[0].size());
    // Only whole windows count and the rest is dropped: 92610 frames in windows of 220 give 420
    // levels and leave 210 frames out. A shorter last window would have a less steady level and
    // could pass for a dip.
    for (std::size_t start = from; start + window <= to; start += window)
        levels.push_back(std::max(kWindowFloorDb, spanLevelDb(channels, start, start + window)));
    return levels;
}

// One mean power over the samples of all channels together, not a mean of levels in dB. With one
// channel constantly at 0.5 and the other silent, the power is 0.125 and the level -9.0 dB. An
// empty span gives kSilentDb.
double spanLevelDb(const std::vector<std::vector<float>>& channels, std::size_t from, std::size_t to)
{
    double power = 0.0;
    std::size_t count = 0;
    for (const auto& channel : channels) {
        for (std::size_t i = from; i < std::min(to, channel.size()); ++i) {
            power += static_cast<double>(channel[i]) * channel[i];
            ++count;
        }
    }
    return count > 0 ? toDb(power / static_cast<double>(count)) : kSilentDb;
}

// How far the quietest window lies below the reference: -20 dB against -27 dB gives 7. The result
// is negative when even the quietest window is louder than the reference.
double deepestDropDb(const std::vector<double>& levelsDb, double referenceDb)
{
    if (levelsDb.empty())
        return 0.0;
    return referenceDb - *std::min_element(levelsDb.begin(), levelsDb.end());
}

double rampGapDb(const std::vector<double>& rampLevelsDb, const std::vector<std::vector<double>>& heldLevelsDb)
{
    // Starts at +400 dB, above any level. If no held render had a window, it stays there and the
    // gap comes out so large that the check fails.
    double deepestHeld = -kSilentDb;
    for (const std::vector<double>& held : heldLevelsDb)
        if (!held.empty())
            deepestHeld = std::min(deepestHeld, *std::min_element(held.begin(), held.end()));
    // With held minima of -30 and -34 dB the reference is -34; a ramp that falls to -41 dB then
    // has a gap of 7 dB, which is above the bound of 6.
    return deepestDropDb(rampLevelsDb, deepestHeld);
}

// Measures how strongly the level swings between lowHz and highHz, as an RMS in dB. It removes the
// straight line through the levels, applies a Hann window and adds up the transform's bins in the
// band. A steady swing of 1 dB to either side inside the band gives about 0.7. With fewer than 8
// levels the result is 0.
double levelModulationDb(const std::vector<double>& levelsDb, double windowSeconds, double lowHz, double highHz)
{
    const std::size_t n = levelsDb.size();
    if (n < 8 || windowSeconds <= 0.0)
        return 0.0;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<double>(i);
        sx += x;
        sy += levelsDb[i];
        sxx += x * x;
        sxy += x * levelsDb[i];
    }
    const auto dn = static_cast<double>(n);
    // The least-squares line through the levels. Taking it out keeps a steady rise or fall over
    // the ramp, which is the control's intended effect, from counting as modulation.
    const double slope = (dn * sxy - sx * sy) / (dn * sxx - sx * sx);
    const double offset = (sy - slope * sx) / dn;
    std::vector<double> y(n);
    double weights = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (dn - 1.0));
        y[i] = (levelsDb[i] - offset - slope * static_cast<double>(i)) * w;
        // The sum of the squared window weights makes up for the energy that the Hann window takes
        // away.
        weights += w * w;
    }
    // The band's bins of an n-point transform, each counted for its positive and negative
    // frequency; divided by the window's energy, their sum is the band's mean square.
    const double duration = dn * windowSeconds;
    double band = 0.0;
    // Bin k stands for k / duration Hz: 400 windows of 220 frames last about 2.0 s, so the bins
    // lie 0.5 Hz apart. Bin 0, the mean, is left out, and so is n / 2, which has no negative
    // counterpart and would be wrong to count twice.
    for (auto k = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(lowHz * duration)));
         static_cast<double>(k) <= highHz * duration && k < n / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double angle = 2.0 * std::numbers::pi * static_cast<double>(k * i) / dn;
            re += y[i] * std::cos(angle);
            im -= y[i] * std::sin(angle);
        }
        band += 2.0 * (re * re + im * im);
    }
    return std::sqrt(band / (weights * dn));
}

// Only what the ramp adds counts: a modulation of 0.9 dB against 0.4 and 0.6 at the two ends gives
// 0.3. The louder end is taken because the sound beats on its own there.
double rampChatterDb(const std::vector<double>& rampLevelsDb, const std::vector<double>& fromLevelsDb,
                     const std::vector<double>& toLevelsDb, double windowSeconds)
{
    return levelModulationDb(rampLevelsDb, windowSeconds) -
           std::max(levelModulationDb(fromLevelsDb, windowSeconds), levelModulationDb(toLevelsDb, windowSeconds));
}

// Finds the shortest window over which the unchanged render keeps within the bound by itself,
// because separate echoes leave gaps that are no fault of the change. At 44.1 kHz it tries 220,
// 440, 880, 1760 and 3520 frames, the last being just under the 80 ms limit. A result of 0 means
// that no window will do.
std::size_t windowForSparseEchoes(const std::vector<std::vector<float>>& unchanged, std::size_t from, std::size_t to,
                                  double referenceDb, double allowedDb, double sampleRate)
{
    const auto widest = static_cast<std::size_t>(kWidestWindowSeconds * sampleRate);
    for (auto window = static_cast<std::size_t>(kWindowSeconds * sampleRate); window <= widest; window *= 2) {
        if (deepestDropDb(windowLevelsDb(unchanged, from, to, window), referenceDb) <= allowedDb)
            return window;
    }
    return 0;
}

// The reference level and the window both come from throughShared, and only the drop is taken from
// changed. The window is thus chosen without looking at the render under test, which could
// otherwise hide its own gap by widening it.
ProgramChangeDrop programChangeDrop(const std::vector<std::vector<float>>& changed,
                                    const std::vector<std::vector<float>>& throughShared, std::size_t change,
                                    std::size_t end, double beforeSeconds, double allowedDb, double sampleRate)
{
    ProgramChangeDrop figure;
    const auto before = static_cast<std::size_t>(beforeSeconds * sampleRate);
    // The min keeps the start from wrapping below 0 when the change comes earlier than
    // beforeSeconds.
    const double referenceDb = spanLevelDb(throughShared, change - std::min(change, before), change);
    figure.window = windowForSparseEchoes(throughShared, change, end, referenceDb, allowedDb, sampleRate);
    // With a window of 0 the drop was not measured; the caller has to look at window before it
    // uses dropDb.
    if (figure.window == 0)
        return figure;
    const std::vector<double> levels = windowLevelsDb(changed, change, end, figure.window);
    figure.dropDb = deepestDropDb(levels, referenceDb);
    figure.silent = reachesFloor(levels);
    return figure;
}

double spanPeak(const std::vector<std::vector<float>>& channels, std::size_t from, std::size_t to)
{
    double peak = 0.0;
    for (const auto& channel : channels)
        for (std::size_t i = from; i < std::min(to, channel.size()); ++i)
            peak = std::max(peak, static_cast<double>(std::fabs(channel[i])));
    return peak;
}

std::optional<std::vector<TimeDropFigure>> measureTimeDrops(const std::string& library, int p, std::string& error)
{
    // This host does not render; it only supplies the program's name and parameter values.
    PluginHost names;
    if (!names.open(library)) {
        error = names.error();
        return std::nullopt;
    }
    names.selectProgram(p);
    const std::string label = programLabel(names, p);
    const float time = names.parameterValue(kTime);
    const auto setAt = [](int index, float value, std::size_t when) {
        return [=](PluginHost& host, std::size_t at) {
            // True for just the one block that contains the frame `when`, so the value is set
            // once, at that block's start. For frame 88200 that is the block at 88064, 136 frames
            // early.
            if (at <= when && when < at + static_cast<std::size_t>(kStaticBlockFrames))
                host.setParameterValue(index, value);
        };
    };
    // A Time of 0.5 s is raised to a drop at 2 s, and one of 12 s is limited to 8 s.
    const double dropAt = std::clamp(timeMs(time) / 1000.0, kMinDropAtSeconds, kMaxDropAtSeconds);
    const std::vector<float> noise = pinkNoise(0.0, dropAt + kAfterDropSeconds, dropAt + kAfterDropSeconds, kNoiseDbfs);
    const float tenth = std::max(0.0f, timeNormalised(timeMs(time) / 10.0));
    std::vector<float> targets = {tenth};
    // Below a Time of 1 s the tenth is already clamped to the minimum, and a second target of 0
    // would only repeat the same renders.
    if (tenth > 0.0f)
        targets.push_back(0.0f);
    const auto unchanged = render(library, p, noise, kStaticBlockFrames, nullptr, error);
    if (!unchanged)
        return std::nullopt;
    const std::size_t from = frames(dropAt), to = noise.size();
    // Without a pre-delay this lies 64 + 882 = 946 frames after the drop, about 21 ms; a pre-delay
    // moves it back by its own length. It splits the second after the drop into the part where the
    // old tail may still sound and the part held to the new Time.
    const std::size_t heard =
        std::min(to, from + kDesignFrames +
                         frames(kDropFadeSeconds + preDelayMs(names.parameterValue(kPreDelay)) / 1000.0));
    std::vector<TimeDropFigure> figures;
    for (const float target : targets) {
        // Set at frame 0, so the first block already runs at the new Time and the render holds no
        // trace of the old one.
        const auto steady = render(library, p, noise, kStaticBlockFrames, setAt(kTime, target, 0), error);
        const auto stepped = render(library, p, noise, kStaticBlockFrames, setAt(kTime, target, frames(dropAt)), error);
        if (!steady || !stepped)
            return std::nullopt;
        const double steadyPeak = spanPeak(*steady, heard, to), steppedPeak = spanPeak(*stepped, heard, to);
        const double louderPeak = std::max(spanPeak(*steady, from, heard), spanPeak(*unchanged, from, heard));
        // A render that is silent in this span offers nothing to compare with, so the target gives
        // no figure.
        if (steadyPeak <= 0.0)
            continue;
        const auto riseDb = [](double peak, double reference) {
            // The lower limit of 1e-20 keeps a silent render out of the logarithm. A peak of 0.28
            // over a steady 0.2 gives 2.9 dB, just within the bound of 3.
            return reference > 0.0 ? 20.0 * std::log10(std::max(peak, 1e-20) / reference) : kSilentDb;
        };
        char where[200];
        std::snprintf(where, sizeof where,
                      "%s, Time %.2f s to %.2f s, the peak over the steady one from %.0f ms on (over the louder "
                      "before)",
                      label.c_str(), timeMs(time) / 1000.0, timeMs(target) / 1000.0,
                      1000.0 * static_cast<double>(heard - from) / kRate);
        // The worse of the two spans is the figure, so one bound covers both the jump at the drop
        // and the tail after it.
        figures.push_back(
            {where, std::max(riseDb(steppedPeak, steadyPeak), riseDb(spanPeak(*stepped, from, heard), louderPeak))});
    }
    return figures;
}

bool runAutomationSound(const std::string& library, const SoundCheckOptions& options)
{
    // Kept open for the whole run to look up names and values; the renders use hosts of their own.
    PluginHost names;
    if (!names.open(library)) {
        std::fprintf(stderr, "orvhost: %s\n", names.error().c_str());
        return false;
    }
    const int programs = names.programCount();
    std::string error;
    Tally gaps{"ramp gap"}, chatter{"ramp chatter"}, nudges{"nudge"}, changes{"program change"}, drops{"Time drop"};
    int notMeasured = 0;
    std::printf("validate --automation --sound: %s, %d programs at Mix 100, 44.1 kHz\n", library.c_str(), programs);

    const double rampTotal = kRampFromSeconds + kRampSeconds + kRampAfterSeconds;
    const std::vector<float> sustained = chord(rampTotal);
    const std::vector<float> heldChord = chord(kHeldSeconds);
    const std::size_t rampFrom = frames(kRampFromSeconds), rampTo = frames(kRampFromSeconds + kRampSeconds);
    const std::size_t rampEnd = frames(rampTotal);
    const std::vector<float> hit = snare(kNudgeAtSeconds + 1.0);
    const std::vector<float> burst =
        pinkNoise(kBurstFromSeconds, kBurstSeconds, kChangeAtSeconds + kAfterChangeSeconds, kNoiseDbfs);

    for (int p = 0; p < programs; ++p) {
        names.selectProgram(p);
        const std::string label = programLabel(names, p);
        const float time = names.parameterValue(kTime);
        const bool gated = names.parameterValue(kGateAmount) > 0.0f;
        // Any render or open that fails ends the whole check with false, because a figure left out
        // must not pass for a good one. It prints error, which therefore has to be set before the
        // call.
        auto fail = [&]() {
            std::fprintf(stderr, "orvhost: %s: %s\n", label.c_str(), error.c_str());
            return false;
        };
        auto setAt = [](int index, float value, std::size_t when) {
            return [=](PluginHost& host, std::size_t at) {
                if (at <= when && when < at + static_cast<std::size_t>(kStaticBlockFrames))
                    host.setParameterValue(index, value);
            };
        };

        // Ramps against the renders at their two ends.
        const std::size_t rampWindow = frames(kWindowSeconds);
        for (const Ramp& ramp : kRamps) {
            auto staticAt = [&](float value) {
                return render(library, p, sustained, kStaticBlockFrames, setAt(ramp.index, value, 0), error);
            };
            const auto atFrom = staticAt(ramp.from);
            const auto atTo = staticAt(ramp.to);
            if (!atFrom || !atTo)
                return fail();
            // The chord's three tones beat, so a static render's own 5 ms windows dip well below its
            // mean, and at some values between the ends the chord falls into the room's notches;
            // the bound is the deepest window of the renders held at the ends and between them.
            std::vector<std::vector<double>> held = {windowLevelsDb(*atFrom, rampFrom, rampEnd, rampWindow),
                                                     windowLevelsDb(*atTo, rampFrom, rampEnd, rampWindow)};
            std::vector<float> heldValues = {ramp.from, ramp.to};
            for (int k = 1; k <= kRampHeldBetween; ++k) {
                // Spreads the values evenly and leaves out both ends: a count of 3 from 0.2 to 0.6
                // would give 0.3, 0.4 and 0.5.
                const float value = ramp.from + (ramp.to - ramp.from) * static_cast<float>(k) /
                                                    static_cast<float>(kRampHeldBetween + 1);
                const auto between =
                    render(library, p, heldChord, kStaticBlockFrames, setAt(ramp.index, value, 0), error);
                if (!between)
                    return fail();
                // Skips the first second while the room fills, as the windows of the end renders
                // do by starting at rampFrom.
                held.push_back(windowLevelsDb(*between, frames(kHeldSettleSeconds), heldChord.size(), rampWindow));
                heldValues.push_back(value);
            }
            std::size_t quietest = 0;
            for (std::size_t h = 0; h < held.size(); ++h)
                if (*std::min_element(held[h].begin(), held[h].end()) <
                    *std::min_element(held[quietest].begin(), held[quietest].end()))
                    quietest = h;
            char heldText[120] = "";
            // Index 2 and above is a value between the ends. It is named in the message because
            // the reader could not otherwise tell which render set the bound.
            if (quietest >= 2)
                std::snprintf(heldText, sizeof heldText, " (against the render held at %.3f, between the ends)",
                              static_cast<double>(heldValues[quietest]));
            for (int interval : kValueIntervals) {
                char where[160];
                std::snprintf(where, sizeof where, "%s, %s %.1f to %.1f, one value per %d frames", label.c_str(),
                              ramp.control, static_cast<double>(ramp.from), static_cast<double>(ramp.to), interval);
                // One value per block, from the first block that starts in the ramp to the last,
                // which takes the end value.
                const auto step = static_cast<std::size_t>(interval);
                // Rounds up to the first block start inside the ramp, and the next line rounds
                // down to the last. With 1024 frames, 44100 becomes 45056 and 132300 becomes
                // 132096, so the ramp takes 85 steps.
                const std::size_t firstBlock = (rampFrom + step - 1) / step * step;
                const std::size_t lastBlock = (rampTo - 1) / step * step;
                const auto ramped = render(
                    library, p, sustained, interval,
                    [&](PluginHost& host, std::size_t at) {
                        // The starting value is set before the first block, so the second ahead of
                        // the ramp has already settled on it.
                        if (at == 0)
                            host.setParameterValue(ramp.index, ramp.from);
                        if (at < firstBlock || at > lastBlock)
                            return;
                        // Runs from 0 at firstBlock to 1 at lastBlock. The max keeps the divisor
                        // above 0 if both were the same block.
                        const double done = static_cast<double>(at - firstBlock) /
                                            static_cast<double>(std::max<std::size_t>(step, lastBlock - firstBlock));
                        host.setParameterValue(ramp.index,
                                               static_cast<float>(ramp.from + done * (ramp.to - ramp.from)));
                    },
                    error);
                if (!ramped)
                    return fail();
                // Covers the tenth of a second after the ramp too, where a late gap can show. The
                // chatter below stops at rampTo, so that all three renders are compared over the
                // ramp's own span.
                const std::vector<double> levels = windowLevelsDb(*ramped, rampFrom, rampEnd, rampWindow);
                gaps.add(rampGapDb(levels, held), kRampMaxDropDb, where + std::string(heldText), options.verbose,
                         rampWindow, reachesFloor(levels));
                const double seconds = static_cast<double>(rampWindow) / kRate;
                const double rise = rampChatterDb(windowLevelsDb(*ramped, rampFrom, rampTo, rampWindow),
                                                  windowLevelsDb(*atFrom, rampFrom, rampTo, rampWindow),
                                                  windowLevelsDb(*atTo, rampFrom, rampTo, rampWindow), seconds);
                chatter.add(rise, kRampMaxModulationRiseDb, where, options.verbose, rampWindow);
            }
        }

        // A nudge of Room Size during a snare's tail.
        {
            const float room = names.parameterValue(kRoomSize);
            // Goes down when there is no room above, so the value stays within 0 to 1: 1.0 becomes
            // 0.999.
            const float nudged = room + kNudge <= 1.0f ? room + kNudge : room - kNudge;
            const auto unchanged = render(library, p, hit, kStaticBlockFrames, nullptr, error);
            const auto moved =
                render(library, p, hit, kStaticBlockFrames, setAt(kRoomSize, nudged, frames(kNudgeAtSeconds)), error);
            if (!unchanged || !moved)
                return fail();
            const std::size_t from = frames(kNudgeAtSeconds), to = hit.size();
            const double keptDb = spanLevelDb(*unchanged, from, to);
            // Below -100 dB there is in effect no tail left, and a ratio between two such levels
            // would say nothing about the nudge. The absolute value below lets a gain in energy
            // fail as well as a loss.
            if (keptDb > kNoTailDb)
                nudges.add(std::fabs(spanLevelDb(*moved, from, to) - keptDb), kNudgeMaxChangeDb,
                           label + ", Room Size nudged by 0.001 in a snare's tail, the next second's energy",
                           options.verbose);
        }

        // A program change in a ringing tail.
        if (!gated && timeMs(time) >= kChangeMinTimeMs) {
            // A program must not change to itself or to one of the same name, or nothing would
            // change; such a program gets the second target.
            const int target = p == kChangeTarget || names.programName(p) == names.programName(kChangeTarget)
                                   ? kChangeTargetForDefault
                                   : kChangeTarget;
            const std::size_t change = frames(kChangeAtSeconds);
            PluginHost targetValues;
            if (!targetValues.open(library)) {
                error = targetValues.error();
                return fail();
            }
            targetValues.selectProgram(target);
            // The old program with the target's shared stages from the first frame on, which is
            // how its tail has to sound after the change. Measuring against this keeps a quieter
            // EQ or another width of the target from counting as a lost tail.
            const auto throughShared = render(
                library, p, burst, kStaticBlockFrames,
                [&](PluginHost& host, std::size_t at) {
                    if (at == 0)
                        for (int index : kSharedStages)
                            host.setParameterValue(index, targetValues.parameterValue(index));
                },
                error);
            const auto changed = render(
                library, p, burst, kStaticBlockFrames,
                [&](PluginHost& host, std::size_t at) {
                    if (at <= change && change < at + static_cast<std::size_t>(kStaticBlockFrames)) {
                        host.selectProgram(target);
                        // The selection replaces the Mix that render set at the start, so it has
                        // to be set to 100 again to keep the output fully wet.
                        host.setParameterFromText(kMix, "100");
                    }
                },
                error);
            if (!throughShared || !changed)
                return fail();
            const ProgramChangeDrop figure = programChangeDrop(*changed, *throughShared, change,
                                                               change + frames(kAfterChangeSeconds),
                                                               kBeforeChangeSeconds, kChangeMaxDropDb, kRate);
            const std::string where = label + " to " + programLabel(names, target) + " 0.45 s into a tail";
            if (figure.window == 0) {
                // Counted apart from the tally, so it is neither a pass nor a failure.
                ++notMeasured;
                if (options.verbose)
                    std::printf("    not measured: %s: its own tail falls more than %.0f dB in 200 ms\n", where.c_str(),
                                kChangeMaxDropDb);
            } else {
                changes.add(figure.dropDb, kChangeMaxDropDb, where, options.verbose, figure.window, figure.silent);
            }
        }

        // Time dropped to a tenth and to the minimum, against a render at the new Time throughout.
        const auto dropped = measureTimeDrops(library, p, error);
        if (!dropped)
            return fail();
        for (const TimeDropFigure& figure : *dropped)
            drops.add(figure.riseDb, kDropMaxRiseDb, figure.where, options.verbose);
    }

    bool passed = true;
    for (const Tally* t : {&gaps, &chatter, &nudges, &changes, &drops}) {
        std::printf("  %-16s %d measured, %d failed%s, %d over a wider window; worst %+.1f dB: %s\n", t->title,
                    t->measured, t->failed,
                    t->failed > kListedFailures && !options.verbose ? " (the first 10 listed above)" : "", t->wider,
                    t->worst, t->worstWhere.c_str());
        // A check that measured nothing fails the run, so a plug-in whose programs all fall
        // outside a check's conditions does not pass by default.
        passed = passed && t->failed == 0 && t->measured > 0;
    }
    if (notMeasured > 0)
        std::printf("  not measured     %d (the program's own unchanged render breaks the bound at every window up "
                    "to 80 ms; --verbose lists them)\n",
                    notMeasured);
    std::printf("validate --automation --sound: %s\n", passed ? "passed" : "FAILED");
    return passed;
}
