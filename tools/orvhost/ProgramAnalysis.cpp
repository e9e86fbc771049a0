/*
 * Measures the reverb programs of a plug-in by playing test sounds through it and computing
 * figures from the output. open lists the program names; analyzeProgram and analyzeValues both
 * lead to analyze, which calls render for an impulse and, as the settings ask, for snare hits, a
 * noise burst and a four-speaker impulse. render creates its own PluginHost, forces Mix to 100 and
 * returns one sample vector per output. It also leaves the program's own Mix and gate amount in
 * renderedMix and renderedGateAmount, which analyze reads afterwards. A failed render leaves its
 * reason in failure and ends the analysis without figures.
 */
#include "tools/orvhost/ProgramAnalysis.h"

#include "tools/orvhost/PluginHost.h"
#include "tools/orvhost/ResponseMeasures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace {

constexpr int kBlockFrames = 512;
constexpr int kMixIndex = 0;
// A value above 0 here makes analyze run the quieter snare render as well.
constexpr int kGateAmountIndex = 16;
// A pre-delay of up to half a second keeps the output quiet before the tail arrives.
constexpr double kMinimumTailSeconds = 1.0;
constexpr double kLevelBlockSeconds = 0.05;
constexpr double kBurstSeconds = 1.0;
constexpr float kBurstAmplitude = 0.4330127f; // uniform noise of -12 dBFS RMS
constexpr double kTailStartSeconds = 0.02;    // after the onset: the tail, not the first arrival
constexpr double kTailLengthSeconds = 1.0;
constexpr double kDensitySeconds = 0.05;
constexpr double kCorrelationLagSeconds = 0.001;
constexpr double kMidBandLowHz = 500.0;
constexpr double kMidBandHighHz = 1000.0;
constexpr double kDenseSearchSeconds = 1.0;
constexpr double kGrainFromSeconds = 0.1;
constexpr double kGrainToSeconds = 0.3;
constexpr double kOnsetGrainSeconds = 0.1;
constexpr double kOnsetDenseThreshold = 0.9;
constexpr double kSnareSpacingSeconds = 0.5;
constexpr int kSnareHits = 8;
constexpr double kSnareSeconds = 0.3;
constexpr double kGateStepDb = 10.0;

// A single full-scale sample with an energy of 1, so the recorded output is the impulse response
// itself.
std::vector<float> impulseStimulus()
{
    return {1.0f};
}

// A fixed linear congruential sequence, so every run hears the same noise.
std::vector<float> burstStimulus(int sampleRate)
{
    std::vector<float> noise(static_cast<std::size_t>(kBurstSeconds * sampleRate));
    uint32_t state = 22222u;
    for (float& sample : noise) {
        // Unsigned arithmetic wraps at 2 to the power 32, which serves as the modulus. Dividing by
        // 4294967296 then gives 0 up to just below 1, and the next step spreads that over -1 to 1.
        state = state * 1664525u + 1013904223u;
        const double uniform = static_cast<double>(state) / 4294967296.0;
        sample = static_cast<float>((2.0 * uniform - 1.0) * kBurstAmplitude);
    }
    return noise;
}

// Eight snare hits half a second apart: a noise crack and a 190 Hz body, each peaking at peakDbfs.
std::vector<float> snareStimulus(int sampleRate, double peakDbfs)
{
    const auto hitFrames = static_cast<std::size_t>(kSnareSeconds * sampleRate);
    std::vector<double> hit(hitFrames);
    uint32_t state = 4242u;
    double peak = 0.0;
    for (std::size_t i = 0; i < hitFrames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        state = state * 1664525u + 1013904223u;
        const double noise = 2.0 * static_cast<double>(state) / 4294967296.0 - 1.0;
        hit[i] = noise * std::exp(-t / 0.05) + 0.5 * std::sin(2.0 * std::numbers::pi * 190.0 * t) * std::exp(-t / 0.08);
        peak = std::max(peak, std::fabs(hit[i]));
    }
    // Scaling by the measured peak makes the loudest sample of the hit, crack and body together,
    // land on peakDbfs: for -6 dBFS the target is 0.501.
    const double scale = std::pow(10.0, peakDbfs / 20.0) / peak;
    const auto spacing = static_cast<std::size_t>(kSnareSpacingSeconds * sampleRate);
    // At 48000 Hz this is 7 * 24000 + 14400 = 182400 samples, or 3.8 s, ending with the last hit.
    // A hit of 0.3 s is shorter than the 0.5 s spacing, so hits can be assigned without
    // overlapping.
    std::vector<float> pattern(spacing * (kSnareHits - 1) + hitFrames, 0.0f);
    for (int h = 0; h < kSnareHits; ++h)
        for (std::size_t i = 0; i < hitFrames; ++i)
            pattern[static_cast<std::size_t>(h) * spacing + i] = static_cast<float>(hit[i] * scale);
    return pattern;
}

// Sums the energy without dividing by the length, so one sample of 1.0 gives 0 dB. Silence gives
// -400 instead of the minus infinity of a logarithm of 0, which keeps differences such as the
// left-right balance finite.
double energyDb(const std::vector<float>& signal, const std::vector<float>& other = {})
{
    double energy = 0.0;
    for (const std::vector<float>* channel : {&signal, &other})
        for (float sample : *channel)
            energy += static_cast<double>(sample) * sample;
    return energy > 0.0 ? 10.0 * std::log10(energy) : -400.0;
}

// Adds the squares of up to count channels from first on, ignoring channel numbers past the end.
// The length comes from channel 0, so the others must be at least as long.
std::vector<double> powerSum(const std::vector<std::vector<float>>& channels, std::size_t first, std::size_t count)
{
    std::vector<double> power(channels.empty() ? 0 : channels[0].size(), 0.0);
    for (std::size_t c = first; c < first + count && c < channels.size(); ++c)
        for (std::size_t i = 0; i < power.size(); ++i)
            power[i] += static_cast<double>(channels[c][i]) * channels[c][i];
    return power;
}

std::vector<float> curveOf(const std::vector<double>& power, double sampleRate, double stepSeconds)
{
    const std::vector<double> curve = energyDecayDb(power);
    // At least one sample per step, or a very small stepSeconds would keep the loop from
    // advancing. At 48000 Hz, 0.01 s keeps every 480th value.
    const auto step = std::max<std::size_t>(1, static_cast<std::size_t>(stepSeconds * sampleRate));
    std::vector<float> points;
    // The floor of -200 dB keeps the points finite where the decay has run out into silence.
    for (std::size_t i = 0; i < curve.size(); i += step)
        points.push_back(static_cast<float>(std::max(curve[i], -200.0)));
    return points;
}

DecayFigures decayOf(const std::vector<double>& power, double sampleRate, double stepSeconds)
{
    const DecayFit fit = fitDecay(power, sampleRate);
    return {fit.rt60Seconds, fit.fitEndDb, curveOf(power, sampleRate, stepSeconds)};
}

double secondsToMs(std::size_t frames, double sampleRate)
{
    return 1000.0 * static_cast<double>(frames) / sampleRate;
}

// Takes its length from a; b must not be shorter.
std::vector<double> pairPower(const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<double> power(a.size());
    for (std::size_t i = 0; i < power.size(); ++i)
        power[i] = static_cast<double>(a[i]) * a[i] + static_cast<double>(b[i]) * b[i];
    return power;
}

SpeakerPairs comparePairs(const std::vector<std::vector<float>>& four, std::size_t a1, std::size_t a2, std::size_t b1,
                          std::size_t b2, double sampleRate)
{
    const std::vector<double> first = pairPower(four[a1], four[a2]);
    const std::vector<double> second = pairPower(four[b1], four[b2]);
    double firstEnergy = 0.0, secondEnergy = 0.0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        firstEnergy += first[i];
        secondEnergy += second[i];
    }
    const double total = firstEnergy + secondEnergy;
    // Each share is relative to both pairs together: energies of 3 and 1 give -1.25 and -6.02 dB,
    // and equal ones -3.01 each. An energy above 0 implies a total above 0, so the division is
    // defined whenever it is reached.
    auto share = [&](double energy) { return energy > 0.0 ? 10.0 * std::log10(energy / total) : -400.0; };
    // Each group's onset against its own peak: a quiet group is timed by when it arrives, its
    // level is told apart by the energies.
    return {share(firstEnergy), share(secondEnergy), secondsToMs(onsetIndex(first), sampleRate),
            secondsToMs(onsetIndex(second), sampleRate)};
}

// Expects four channels. The groupings set 0 and 1 in front, 2 and 3 at the rear, 0 and 2 on the
// left, 1 and 3 on the right. Complete silence leaves measured false and the pairs uncompared.
SurroundFigures compareSpeakers(const std::vector<std::vector<float>>& four, double sampleRate)
{
    SurroundFigures s;
    double total = 0.0;
    for (const auto& channel : four)
        for (float sample : channel)
            total += static_cast<double>(sample) * sample;
    s.measured = total > 0.0;
    if (s.measured) {
        s.frontRear = comparePairs(four, 0, 1, 2, 3, sampleRate);
        s.leftRight = comparePairs(four, 0, 2, 1, 3, sampleRate);
    }
    return s;
}

} // namespace

// The centre has to equal a table entry exactly, so pass the same literal value. An unknown centre
// gives 0.0.
double ProgramFigures::bandRt60(double centreHz) const
{
    for (int b = 0; b < kOctaveBandCount; ++b) {
        if (kOctaveBandCentresHz[static_cast<std::size_t>(b)] == centreHz)
            return bands[static_cast<std::size_t>(b)].rt60Seconds;
    }
    return 0.0;
}

std::string programCategory(const std::string& name)
{
    for (const char* category : {"Drums", "Room", "Hall", "Plate", "FX", "Surr."}) {
        const std::string prefix = category;
        // Searching backwards from position 0 can match only at the start, so this is a
        // case-sensitive prefix test: "Hall 2" is a Hall, "Big Hall" is Other.
        if (name.rfind(prefix, 0) == 0)
            return prefix;
    }
    return name.rfind("Default", 0) == 0 ? "Default" : "Other";
}

bool isSurroundProgram(const std::string& name)
{
    return programCategory(name) == "Surr.";
}

ProgramAnalyzer::ProgramAnalyzer(std::string libraryPath, AnalysisSettings analysisSettings)
    : library(std::move(libraryPath)), settings(analysisSettings)
{
}

// The host lives only for this call; the names are what remains. analyzeProgram checks its index
// against them, so it refuses every index until open has succeeded.
bool ProgramAnalyzer::open()
{
    PluginHost host;
    if (!host.open(library)) {
        failure = host.error();
        return false;
    }
    names.clear();
    for (int i = 0; i < host.programCount(); ++i)
        names.push_back(host.programName(i));
    return true;
}

std::optional<ProgramFigures> ProgramAnalyzer::analyzeProgram(int index)
{
    if (index < 0 || index >= static_cast<int>(names.size())) {
        failure = "no program " + std::to_string(index);
        return std::nullopt;
    }
    // A Source holds either a program number or a pointer to values; the null pointer here means
    // the program's own settings are kept.
    auto figures = analyze(names[static_cast<std::size_t>(index)], {index, nullptr});
    if (figures)
        figures->index = index;
    return figures;
}

// The change is relative to the played time: 2.0 s against 2.2 s gives 0.1. Bands without a
// positive time in both runs are skipped, so 0 can also mean that no band was comparable.
double ProgramComparison::largestBandRt60Change() const
{
    double largest = 0.0;
    for (int b = 0; b < kOctaveBandCount; ++b) {
        const double a = played.bands[static_cast<std::size_t>(b)].rt60Seconds;
        const double e = exported.bands[static_cast<std::size_t>(b)].rt60Seconds;
        if (a > 0.0 && e > 0.0)
            largest = std::max(largest, std::fabs(e - a) / a);
    }
    return largest;
}

// Runs the same analysis twice, with render passing a different process level to the host each
// time. The level travels through settings, so it is saved first and restored before the results
// are checked, which covers failed runs too.
std::optional<ProgramComparison> ProgramAnalyzer::compareProgram(int index)
{
    const int32_t level = settings.processLevel;
    ProgramComparison comparison;
    settings.processLevel = kProcessLevelPlaying;
    auto played = analyzeProgram(index);
    settings.processLevel = kProcessLevelExporting;
    // Skipped after a failed first run, whose message then stays in failure.
    auto exported = played ? analyzeProgram(index) : std::nullopt;
    settings.processLevel = level;
    if (!played || !exported)
        return std::nullopt;
    comparison.played = std::move(*played);
    comparison.exported = std::move(*exported);
    return comparison;
}

std::optional<ProgramFigures> ProgramAnalyzer::analyzeValues(const std::string& name, const ProgramValues& values)
{
    // Index -1 selects no program. Only the address of values is passed on, and it is used within
    // this call.
    return analyze(name, {-1, &values});
}

// Every render starts from a newly created effect, so no state of an earlier render (the speaker
// layout least of all) carries over.
std::optional<std::vector<std::vector<float>>> ProgramAnalyzer::render(Source source,
                                                                       const std::vector<float>& stimulus,
                                                                       bool surround, bool untilStimulusEnds)
{
    PluginHost host;
    if (!host.open(library)) {
        failure = host.error();
        return std::nullopt;
    }
    // The program comes first and explicit values after it, so that the values win if a Source has
    // both.
    if (source.programIndex >= 0)
        host.selectProgram(source.programIndex);
    if (source.values) {
        for (int i = 0; i < kProgramParameterCount; ++i)
            host.setParameterValue(i, (*source.values)[static_cast<std::size_t>(i)]);
    }
    // Read before Mix is forced to 100 below; afterwards the program's own setting would be lost.
    renderedMix = host.parameterValue(kMixIndex);
    renderedGateAmount = host.parameterValue(kGateAmountIndex);
    if (!host.setParameterFromText(kMixIndex, "100")) {
        failure = "the effect does not take \"100\" for Mix";
        return std::nullopt;
    }
    if (surround && !host.requestSurround()) {
        failure = "the effect does not take four outputs";
        return std::nullopt;
    }
    // Set before start, so the effect gets this answer if it asks while being prepared.
    host.setProcessLevel(settings.processLevel);
    const double rate = settings.sampleRate;
    host.start(static_cast<float>(rate), kBlockFrames);
    const int outputs = host.activeOutputs();

    // The effect first runs on silence for this long. Those frames are not recorded, so index 0 of
    // the result is the moment the stimulus begins.
    const auto settle = static_cast<std::size_t>(kSettleSeconds * rate);
    const std::size_t stimulusEnd = settle + stimulus.size();
    const std::size_t minimumEnd = stimulusEnd + static_cast<std::size_t>(kMinimumTailSeconds * rate);
    // When rendering stops with the stimulus, the limit lies before minimumEnd, so the quiet test
    // cannot end the run early.
    const std::size_t limit = untilStimulusEnds ? stimulusEnd
                                                : settle + static_cast<std::size_t>(settings.maxSeconds * rate);
    const auto levelBlock = static_cast<std::size_t>(kLevelBlockSeconds * rate);
    // Turns decibels into an energy ratio: 60 dB below becomes 0.000001.
    const double quietRatio = std::pow(10.0, -settings.quietBelowDb / 10.0);

    std::vector<std::vector<float>> channels(static_cast<std::size_t>(outputs));
    std::vector<float> input(kBlockFrames);
    std::vector<std::vector<float>> out(static_cast<std::size_t>(outputs), std::vector<float>(kBlockFrames));
    std::vector<float*> outPointers;
    for (auto& channel : out)
        outPointers.push_back(channel.data());
    // Both inputs share one buffer, so the stimulus is the same left and right.
    const float* inPointers[2] = {input.data(), input.data()};

    double loudestBlock = 0.0, blockEnergy = 0.0;
    std::size_t blockFill = 0;
    bool quiet = false;
    for (std::size_t position = 0; position < limit && !quiet;) {
        // The last block is shortened so that the render ends exactly at limit.
        const int frames = static_cast<int>(std::min<std::size_t>(kBlockFrames, limit - position));
        for (int i = 0; i < frames; ++i) {
            const std::size_t at = position + static_cast<std::size_t>(i);
            input[static_cast<std::size_t>(i)] = (at >= settle && at < stimulusEnd) ? stimulus[at - settle] : 0.0f;
        }
        host.process(inPointers, outPointers.data(), frames);
        for (int i = 0; i < frames; ++i) {
            const std::size_t at = position + static_cast<std::size_t>(i);
            if (at < settle)
                continue;
            double energy = 0.0;
            for (std::size_t c = 0; c < channels.size(); ++c) {
                const float sample = out[c][static_cast<std::size_t>(i)];
                channels[c].push_back(sample);
                energy += static_cast<double>(sample) * sample;
            }
            blockEnergy += energy;
            if (++blockFill == levelBlock) {
                loudestBlock = std::max(loudestBlock, blockEnergy);
                // Tested once per level block, 2400 frames at 48000 Hz, and not before the minimum
                // tail has passed, or a pre-delay would look like the end. Complete silence also
                // counts as quiet, since 0 <= 0. The rest of the processed block is still
                // recorded.
                quiet = at >= minimumEnd && blockEnergy <= loudestBlock * quietRatio;
                blockEnergy = 0.0;
                blockFill = 0;
            }
        }
        position += static_cast<std::size_t>(frames);
    }
    host.stop();
    return channels;
}

// Integrated loudness of the fully wet output while the snare hits play, re the dry hits': how
// loud the reverb sits under the sound it reverberates, not how long it rings after it.
double ProgramAnalyzer::snareLoudness(Source source, double peakDbfs)
{
    const std::vector<float> snare = snareStimulus(settings.sampleRate, peakDbfs);
    auto wet = render(source, snare, false, true);
    // NaN marks a failed render; analyze checks for it and gives up.
    if (!wet)
        return std::nan("");
    // Loudness is taken over the first two outputs, to match the dry pair it is compared with.
    wet->resize(2);
    const double dry = integratedLoudness({snare, snare}, settings.sampleRate);
    return integratedLoudness(*wet, settings.sampleRate) - dry;
}

std::optional<ProgramFigures> ProgramAnalyzer::analyze(const std::string& name, Source source)
{
    const double rate = settings.sampleRate;
    // This one response feeds most of the figures below; the loudness, burst and surround figures
    // need renders of their own.
    auto response = render(source, impulseStimulus(), false);
    if (!response)
        return std::nullopt;
    const std::vector<float>& left = (*response)[0];
    const std::vector<float>& right = (*response)[1];

    ProgramFigures figures;
    figures.name = name;
    figures.renderedSeconds = static_cast<double>(left.size()) / rate;
    const std::vector<double> power = powerSum(*response, 0, 2);
    figures.broadband = decayOf(power, rate, settings.curveStepSeconds);

    std::vector<double> bandEnergies(kOctaveBandCount);
    const std::vector<double> centres(kOctaveBandCentresHz.begin(), kOctaveBandCentresHz.end());
    const std::size_t onset = onsetIndex(power);
    // At 48000 Hz the tail window runs from 960 to 48960 samples after the onset. It may reach
    // past the end of a short response, so the band loop tests each index against it.
    const std::size_t tailFrom = onset + static_cast<std::size_t>(kTailStartSeconds * rate);
    const std::size_t tailTo = tailFrom + static_cast<std::size_t>(kTailLengthSeconds * rate);
    for (int b = 0; b < kOctaveBandCount; ++b) {
        OctaveBandFilter filter(kOctaveBandCentresHz[static_cast<std::size_t>(b)], rate);
        const std::vector<double> bandLeft = filter.filterReversed(left);
        const std::vector<double> bandRight = filter.filterReversed(right);
        std::vector<double> bandPower(bandLeft.size());
        double tailEnergy = 0.0;
        for (std::size_t i = 0; i < bandPower.size(); ++i) {
            bandPower[i] = bandLeft[i] * bandLeft[i] + bandRight[i] * bandRight[i];
            if (i >= tailFrom && i < tailTo)
                tailEnergy += bandPower[i];
        }
        // The tilt uses the energy inside the tail window, while the decay on the next line is
        // fitted to the whole band response.
        bandEnergies[static_cast<std::size_t>(b)] = tailEnergy;
        figures.bands[static_cast<std::size_t>(b)] = decayOf(bandPower, rate, settings.curveStepSeconds);
    }
    // Reads figures.bands, so it has to follow the loop that fills them.
    figures.midRt60Seconds = 0.5 * (figures.bandRt60(kMidBandLowHz) + figures.bandRt60(kMidBandHighHz));
    // An onset index at the end of the data means nothing was found and is reported as 0 ms.
    figures.onsetMs = onset < power.size() ? secondsToMs(onset, rate) : 0.0;
    figures.edtSeconds = earlyDecaySeconds(power, onset, rate);
    figures.tailTiltDbPerOctave = spectralTiltDbPerOctave(bandEnergies, centres);
    figures.tailCorrelation =
        interauralCorrelation(left, right, tailFrom, tailTo, static_cast<std::size_t>(kCorrelationLagSeconds * rate));
    figures.echoDensity = echoDensity(left, onset, onset + static_cast<std::size_t>(kDensitySeconds * rate), rate);

    std::vector<float> mono(left.size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = left[i] + right[i];
    const Resonance resonance = strongestResonance(mono, onset, rate);
    figures.resonanceDb = resonance.prominenceDb;
    figures.resonanceHz = resonance.frequencyHz;
    figures.echoDominanceDb = echoDominanceDb(mono, rate);

    // Each render overwrites these two members, so they are copied before the snare renders below.
    figures.mix = renderedMix;
    const float gateAmount = renderedGateAmount;
    figures.wetEnergyDb = energyDb(left, right);
    // Positive when the left channel carries more energy.
    figures.balanceDb = energyDb(left) - energyDb(right);
    const auto searchEnd = onset + static_cast<std::size_t>(kDenseSearchSeconds * rate);
    const double denseLeft = denseAfterSeconds(left, onset, searchEnd, rate);
    const double denseRight = denseAfterSeconds(right, onset, searchEnd, rate);
    // The slower channel decides: 0.03 s and 0.05 s give 50 ms. If either reports a negative time,
    // the result is -1.
    figures.denseAfterMs = denseLeft < 0.0 || denseRight < 0.0 ? -1.0 : 1000.0 * std::max(denseLeft, denseRight);
    // The window from 0.1 to 0.3 s after the onset, measured per channel and then averaged.
    const auto grainFrom = onset + static_cast<std::size_t>(kGrainFromSeconds * rate);
    const auto grainTo = onset + static_cast<std::size_t>(kGrainToSeconds * rate);
    figures.earlyKurtosis =
        0.5 * (localKurtosis(left, grainFrom, grainTo, rate) + localKurtosis(right, grainFrom, grainTo, rate));
    const OnsetGrain grain = onsetGrain(left, rate, kOnsetGrainSeconds, kOnsetDenseThreshold);
    figures.onsetKurtosis = grain.kurtosis;
    figures.onsetDenseMs = grain.denseAfterSeconds < 0.0 ? -1.0 : 1000.0 * grain.denseAfterSeconds;
    figures.colourExcessDb =
        0.5 * (colourationExcessDb(left, tailFrom, tailTo, rate) + colourationExcessDb(right, tailFrom, tailTo, rate));
    if (settings.loudness) {
        figures.wetFullLu = snareLoudness(source, kSnarePeakDbfs);
        if (std::isnan(figures.wetFullLu))
            return std::nullopt;
        // Mix is treated as a split of power between wet and dry: 0.5 adds 0 dB, and 0.2 adds 10 *
        // log10(0.2 / 0.8) = -6.02 dB to the fully wet figure.
        const double mix = figures.mix;
        // Mix 100 leaves no dry to compare with: the wet is then infinitely above it.
        figures.wetLoudnessLu = mix >= 1.0 ? std::numeric_limits<double>::infinity()
                                           : figures.wetFullLu + 10.0 * std::log10(mix / (1.0 - mix));
        if (gateAmount > 0.0f) {
            // The same hits 10 dB softer. snareLoudness already subtracts the dry level, so a
            // reverb that ignores level reads the same both times and the difference is 0;
            // anything else shows a response that depends on level.
            const double quieter = snareLoudness(source, kSnarePeakDbfs - kGateStepDb);
            if (std::isnan(quieter))
                return std::nullopt;
            figures.gateTrackingLu = figures.wetFullLu - quieter;
        }
    }
    figures.peakDbfs = peakDbfs(*response);

    if (settings.noiseBurst) {
        const std::vector<float> burst = burstStimulus(settings.sampleRate);
        auto burstResponse = render(source, burst, false);
        if (!burstResponse)
            return std::nullopt;
        std::vector<double> burstPower = powerSum(*burstResponse, 0, 2);
        const auto burstEnd = static_cast<std::ptrdiff_t>(std::min(burst.size(), burstPower.size()));
        // The result starts together with the burst, so removing the burst's length leaves the
        // decay after it stops. The minimum covers a response shorter than the burst.
        burstPower.erase(burstPower.begin(), burstPower.begin() + burstEnd);
        figures.burstDecaySeconds = fitDecay(burstPower, rate).rt60Seconds;
    }

    // The name decides here, also for analyzeValues, where the caller supplies it. The layout
    // needs a render of its own, because the first one ran without asking for four outputs.
    if (settings.surround && isSurroundProgram(name)) {
        auto four = render(source, impulseStimulus(), true);
        if (!four)
            return std::nullopt;
        if (four->size() == 4)
            figures.surround = compareSpeakers(*four, rate);
    }
    return figures;
}
