/*
 * Turns rendered sample data into figures for decay, onset, tilt, correlation, echo density,
 * resonance and loudness. The decay measures share one path: power is integrated backwards into a
 * curve in dB, and a line fitted between two levels of that curve is stretched to 60 dB. Echo
 * density, its profile and the kurtosis work on 20 ms neighbourhoods, while the resonance search
 * averages spectra and compares peaks with their surroundings. The functions keep no state between
 * calls, so equal input gives equal figures. Silent or too short input yields a fixed value such
 * as 0, -1 or -400 instead of an error.
 */
#include "tools/orvhost/ResponseMeasures.h"

#include "tools/orvhost/OctaveBandFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr double kSilentDb = -400.0;
// The share of a Gaussian's samples that lie outside one standard deviation, erfc(1/sqrt(2)).
constexpr double kGaussianOutsideShare = 0.3173105078629141;
// Shared by the density measures and localKurtosis, so a change here moves the figures of both. At
// 48 kHz the window is 960 samples, 480 either side of the centre.
constexpr double kDensityWindowSeconds = 0.020;
// Block length for judging where a render stops; 480 samples at 48 kHz.
constexpr double kLevelBlockSeconds = 0.010;
// The fitted range must stay this far above the level where the render stops, so that the energy
// cut off at the end changes the curve by less than half a decibel.
constexpr double kTruncationMarginDb = 10.0;
// Largest distance a curve may stray from its fitted line before slopeBetween gives up the fit.
constexpr double kStaircaseDb = 3.0;
// Must stay a power of two, because the segment goes straight into fastFourierTransform. At 48 kHz
// a segment lasts about 171 ms and its bins lie 5.86 Hz apart.
constexpr std::size_t kResonanceSegmentFrames = 8192;
// An upper bound: eight segments span about 1.37 s at 48 kHz, and shorter or faster decaying
// signals use fewer.
constexpr int kResonanceSegments = 8;
// Segments this far (60 dB) below the first hold nothing but the end of the decay.
constexpr double kResonanceSegmentFloor = 1e-6;
// Divided by the 5 ms hop in denseAfterSeconds this makes ten consecutive windows.
constexpr double kDenseStretchSeconds = 0.050;
constexpr double kDenseSearchSeconds = 1.0;
constexpr double kColourEnvelopeSeconds = 0.005;
constexpr double kColourLowHz = 200.0;
constexpr double kColourHighHz = 8000.0;
constexpr uint32_t kReferenceNoiseSeed = 12345u;
constexpr double kLoudnessBlockSeconds = 0.4;
constexpr double kLoudnessAbsoluteGate = -70.0;
constexpr double kLoudnessRelativeGate = -10.0;
// Cancels the gain that the two weighting filters have near 1 kHz.
constexpr double kLoudnessOffset = -0.691;

// Takes a ratio of powers, hence the factor 10. Amplitudes must be squared first or converted with
// a factor of 20, as echoDominanceDb and peakDbfs do.
double toDb(double ratio)
{
    return ratio > 0.0 ? 10.0 * std::log10(ratio) : kSilentDb;
}

// Slope in dB per second of the curve from where it first falls to highDb (at or after `from`)
// to where it first falls below lowDb: the least-squares line through that stretch, or, when the
// curve strays more than kStaircaseDb from that line, the straight line between the two
// crossings. A train of few discrete echoes gives a staircase whose flat treads would otherwise
// pass for an endless decay.
double slopeBetween(const std::vector<double>& curveDb, std::size_t from, double highDb, double lowDb,
                    double sampleRate)
{
    // With highDb at 0 the search stops at once, since a normalised curve does not rise above 0
    // dB; earlyDecaySeconds relies on that to start at the onset itself.
    std::size_t first = from;
    while (first < curveDb.size() && curveDb[first] > highDb)
        ++first;
    std::size_t last = first;
    while (last < curveDb.size() && curveDb[last] >= lowDb)
        ++last;
    // A curve that never gets below lowDb, or does so within fewer than three samples, has no
    // usable slope. Callers accept negative slopes alone, so 0 means "no decay here".
    if (last >= curveDb.size() || last < first + 3)
        return 0.0;
    // Sums for the least-squares line. Time is in seconds, so the slope comes out in dB per second
    // whatever the sample rate.
    double n = 0, sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    for (std::size_t i = first; i < last; ++i) {
        const double x = static_cast<double>(i) / sampleRate;
        n += 1;
        sumX += x;
        sumY += curveDb[i];
        sumXX += x * x;
        sumXY += x * curveDb[i];
    }
    const double denominator = n * sumXX - sumX * sumX;
    if (denominator <= 0.0)
        return 0.0;
    const double slope = (n * sumXY - sumX * sumY) / denominator;
    const double intercept = (sumY - slope * sumX) / n;
    // The samples just outside the stretch belong to the test: a single flat tread is a perfect
    // line, but not one that meets the curve where it crosses the range's ends.
    double worst = 0.0;
    // For a range of -5 to -25 dB, a tread lying flat at -6 dB and then dropping to -30 dB fits a
    // level line perfectly inside the range. The sample at `last` is 24 dB off that line, which
    // exceeds the limit and rejects the fit.
    for (std::size_t i = first > from ? first - 1 : first; i <= last; ++i)
        worst = std::max(worst, std::fabs(curveDb[i] - (intercept + slope * static_cast<double>(i) / sampleRate)));
    if (worst <= kStaircaseDb)
        return slope;
    // Negative without exception: curve[first] is still at or above lowDb, while curve[last] is
    // below it.
    return (curveDb[last] - curveDb[first]) / (static_cast<double>(last - first) / sampleRate);
}

// Level of the last block against the loudest block, in dB.
double renderFloorDb(const std::vector<double>& power, double sampleRate)
{
    // At least one sample, or the loop below would not advance at very low rates.
    const auto block = std::max<std::size_t>(1, static_cast<std::size_t>(kLevelBlockSeconds * sampleRate));
    double loudest = 0.0, last = 0.0;
    for (std::size_t start = 0; start < power.size(); start += block) {
        const std::size_t end = std::min(power.size(), start + block);
        double sum = 0.0;
        for (std::size_t i = start; i < end; ++i)
            sum += power[i];
        // Dividing by the real length keeps a shorter final block comparable with the full ones.
        sum /= static_cast<double>(end - start);
        loudest = std::max(loudest, sum);
        last = sum;
    }
    // For silence the floor equals the peak, so once the margin is added no fitting range
    // qualifies.
    return loudest > 0.0 ? toDb(last / loudest) : 0.0;
}

// Normalised echo density of the window of 2 * half samples about `centre`; -1 for silence.
double windowDensity(const std::vector<float>& signal, std::size_t centre, std::size_t half)
{
    // Clamped to the signal, so a window near either end is shorter rather than out of bounds. A
    // centre too far past the end leaves nothing and returns -1.
    const std::size_t begin = centre > half ? centre - half : 0;
    const std::size_t end = std::min(signal.size(), centre + half);
    if (begin >= end)
        return -1.0;
    double energy = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        energy += static_cast<double>(signal[i]) * signal[i];
    // The deviation is taken about zero, not about the window's mean, which suits audio without an
    // offset.
    const double deviation = std::sqrt(energy / static_cast<double>(end - begin));
    if (deviation <= 0.0)
        return -1.0;
    std::size_t outside = 0;
    for (std::size_t i = begin; i < end; ++i)
        outside += std::fabs(signal[i]) > deviation ? 1 : 0;
    // A lone click in 960 samples gives 1 / 960 / 0.3173, about 0.003; 305 samples outside the
    // deviation give about 1.0.
    return static_cast<double>(outside) / static_cast<double>(end - begin) / kGaussianOutsideShare;
}

// RMS of the window of 2 * half samples about each sample, by a running sum.
std::vector<double> runningRms(const std::vector<float>& signal, std::size_t half)
{
    // prefix[i] holds the energy of the first i samples, so a window costs one subtraction
    // whatever its length.
    std::vector<double> prefix(signal.size() + 1, 0.0);
    for (std::size_t i = 0; i < signal.size(); ++i)
        prefix[i + 1] = prefix[i] + static_cast<double>(signal[i]) * signal[i];
    std::vector<double> rms(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        const std::size_t begin = i > half ? i - half : 0;
        // Exclusive end, so the sample itself counts along with up to `half` neighbours on each
        // side.
        const std::size_t end = std::min(signal.size(), i + half + 1);
        // Near the ends the window is cut short, and dividing by its true length keeps the level
        // from sagging there.
        rms[i] = std::sqrt(std::max(0.0, prefix[end] - prefix[begin]) / static_cast<double>(end - begin));
    }
    return rms;
}

// The tangent maps the centre frequency correctly for the given rate, so one set of analogue
// figures serves any rate whose half lies above the centre. Three numerator terms are followed by
// two denominator terms, each divided by a0. The gain is 1 at zero frequency and vh at half the
// sample rate.
Biquad loudnessShelf(double sampleRate)
{
    // The weighting's high shelf: +4 dB above about 1.7 kHz.
    constexpr double gainDb = 3.999843853973347, centreHz = 1681.974450955533, q = 0.7071752369554196;
    const double k = std::tan(std::numbers::pi * centreHz / sampleRate);
    // Amplitude gain of the shelf's upper side: 4 dB gives about 1.585. vb, close to its square
    // root, shapes the transition between the two levels.
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    return Biquad::withCoefficients((vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
                                    (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0,
                                    (1.0 - k / q + k * k) / a0);
}

// Second stage of the loudness weighting, which removes the lowest frequencies. The numerator 1,
// -2, 1 blocks a constant offset completely. It is not divided by a0, so the gain at the top is
// a0, about 1.005 at 48 kHz.
Biquad loudnessHighPass(double sampleRate)
{
    constexpr double cornerHz = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(std::numbers::pi * cornerHz / sampleRate);
    const double a0 = 1.0 + k / q + k * k;
    return Biquad::withCoefficients(1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0);
}

} // namespace

// Adding from the end makes the curve fall or stay level from left to right, which the crossing
// searches in slopeBetween need. It also adds the faint tail while the sum is still small, so less
// of it is lost to rounding.
std::vector<double> energyDecayDb(const std::vector<double>& power)
{
    std::vector<double> curve(power.size());
    double remaining = 0.0;
    // The test happens before the decrement, so the unsigned index reaches 0 without wrapping
    // round.
    for (std::size_t i = power.size(); i-- > 0;) {
        remaining += power[i];
        curve[i] = remaining;
    }
    const double total = curve.empty() ? 0.0 : curve[0];
    for (double& value : curve)
        value = total > 0.0 ? toDb(value / total) : kSilentDb;
    return curve;
}

// Tries the deepest range first and returns the first one that is both trusted and falling. An
// empty, silent or undecaying response gives zeros in both fields.
DecayFit fitDecay(const std::vector<double>& power, double sampleRate)
{
    const std::vector<double> curve = energyDecayDb(power);
    if (curve.empty() || curve[0] <= kSilentDb)
        return {};
    // A render that stops 40 dB below its loudest block is trusted down to -30 dB: the range to
    // -35 is skipped and the one to -25 is tried.
    const double trustedDownToDb = renderFloorDb(power, sampleRate) + kTruncationMarginDb;
    for (double endDb : {-35.0, -25.0, -15.0}) {
        if (endDb < trustedDownToDb)
            continue;
        const double slope = slopeBetween(curve, 0, -5.0, endDb, sampleRate);
        // A slope of -30 dB per second becomes 2 s.
        if (slope < 0.0)
            return {-60.0 / slope, endDb};
    }
    return {};
}

// Levels count from the total energy, not from the curve's value at the onset. If the curve then
// reaches -10 dB in a straight line after 0.1 s, the slope is -100 dB per second and the result
// 0.6 s.
double earlyDecaySeconds(const std::vector<double>& power, std::size_t onset, double sampleRate)
{
    const std::vector<double> curve = energyDecayDb(power);
    if (onset >= curve.size() || curve[0] <= kSilentDb)
        return 0.0;
    const double slope = slopeBetween(curve, onset, 0.0, -10.0, sampleRate);
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

std::size_t onsetIndex(const std::vector<double>& power, double belowPeakDb)
{
    const double peak = power.empty() ? 0.0 : *std::max_element(power.begin(), power.end());
    if (peak <= 0.0)
        return power.size();
    // The input is power, so the default of 20 dB gives a hundredth of the peak power, a tenth in
    // amplitude. With a margin of zero or more the peak itself qualifies, so the search below
    // finds something.
    const double threshold = peak * std::pow(10.0, -belowPeakDb / 10.0);
    return static_cast<std::size_t>(std::find_if(power.begin(), power.end(), [&](double p) { return p >= threshold; }) -
                                    power.begin());
}

double spectralTiltDbPerOctave(const std::vector<double>& bandEnergies, const std::vector<double>& centresHz)
{
    double n = 0, sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    for (std::size_t b = 0; b < bandEnergies.size() && b < centresHz.size(); ++b) {
        // An empty band has no meaningful level, and the -400 dB placeholder would dominate the
        // fitted line.
        if (bandEnergies[b] <= 0.0)
            continue;
        // An octave band's width is proportional to its centre.
        const double y = toDb(bandEnergies[b] / centresHz[b]);
        // On an octave axis the slope reads as dB per octave. Equal energy in the bands at 500 and
        // 1000 Hz means half the energy per hertz in the upper one, hence -3 dB per octave.
        const double x = std::log2(centresHz[b]);
        n += 1;
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumXY += x * y;
    }
    const double denominator = n * sumXX - sumX * sumX;
    // One usable band, or several at the same centre, determine no line and give 0.
    return (n < 2 || denominator <= 0.0) ? 0.0 : (n * sumXY - sumX * sumY) / denominator;
}

double interauralCorrelation(const std::vector<float>& left, const std::vector<float>& right, std::size_t from,
                             std::size_t to, std::size_t maxLag)
{
    to = std::min({to, left.size(), right.size()});
    // Written as a sum so the unsigned values cannot wrap. Below this length no samples remain
    // once both ends are trimmed.
    if (to <= from + 2 * maxLag)
        return 0.0;
    // Trimming maxLag from both ends keeps the shifted index into `right` within [from, to) and
    // lets the lags share the same left samples.
    const std::size_t start = from + maxLag;
    const std::size_t end = to - maxLag;
    double leftEnergy = 0.0;
    for (std::size_t i = start; i < end; ++i)
        leftEnergy += static_cast<double>(left[i]) * left[i];
    double best = 0.0;
    const auto lag = static_cast<std::ptrdiff_t>(maxLag);
    for (std::ptrdiff_t k = -lag; k <= lag; ++k) {
        // The right channel's stretch moves with the lag, so its energy is summed anew, while the
        // left energy is fixed. For a right channel that is the left one delayed by 20 samples,
        // the lag k = 20 gives 1.
        double sum = 0.0, rightEnergy = 0.0;
        for (std::size_t i = start; i < end; ++i) {
            const float r = right[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + k)];
            sum += static_cast<double>(left[i]) * r;
            rightEnergy += static_cast<double>(r) * r;
        }
        if (leftEnergy > 0.0 && rightEnergy > 0.0)
            best = std::max(best, std::fabs(sum) / std::sqrt(leftEnergy * rightEnergy));
    }
    return best;
}

double echoDensity(const std::vector<float>& signal, std::size_t from, std::size_t to, double sampleRate)
{
    const auto half = static_cast<std::size_t>(kDensityWindowSeconds * sampleRate / 2.0);
    to = std::min(to, signal.size());
    double total = 0.0;
    int windows = 0;
    // Steps of half a window make neighbouring windows overlap by half. The rate must be at least
    // 100 Hz for `half` to reach 1 and the centre to move.
    for (std::size_t centre = from; centre < to; centre += half) {
        const double density = windowDensity(signal, centre, half);
        // Silent windows are left out of the mean here, whereas echoDensityProfile enters them as
        // 0.
        if (density < 0.0)
            continue;
        total += density;
        ++windows;
    }
    return windows > 0 ? total / windows : 0.0;
}

// Forward transform without scaling: a caller that compares levels has to normalise, as
// strongestResonance does through the segment energy. Both vectors must have the same size.
void fastFourierTransform(std::vector<double>& real, std::vector<double>& imaginary)
{
    const std::size_t n = real.size();
    // Sorts the input into bit-reversed order, with j counting up from the top bit. For n = 8, i =
    // 1 pairs with j = 4 and swaps; at i = 4, j is 1 and the test i < j keeps the pair from being
    // swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(real[i], real[j]);
            std::swap(imaginary[i], imaginary[j]);
        }
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < length / 2; ++k) {
                // Computed afresh for each butterfly rather than by repeated multiplication, which
                // costs time but lets no rounding error build up.
                const double wr = std::cos(angle * static_cast<double>(k));
                const double wi = std::sin(angle * static_cast<double>(k));
                const std::size_t a = start + k, b = start + k + length / 2;
                const double tr = real[b] * wr - imaginary[b] * wi;
                const double ti = real[b] * wi + imaginary[b] * wr;
                // The b half is written first because it needs the old values of a.
                real[b] = real[a] - tr;
                imaginary[b] = imaginary[a] - ti;
                real[a] += tr;
                imaginary[a] += ti;
            }
        }
    }
}

Resonance strongestResonance(const std::vector<float>& signal, std::size_t from, double sampleRate, double lowHz,
                             double highHz)
{
    // Spectra of consecutive segments, each scaled to unit energy and averaged: a resonance rings
    // through all of them at one frequency, while the chance peaks of a dense tail fall elsewhere
    // in each segment and average out.
    const std::size_t n = kResonanceSegmentFrames;
    std::vector<double> average(n / 2, 0.0);
    std::vector<double> real(n), imaginary(n);
    double firstEnergy = 0.0;
    int segments = 0;
    // Whole segments only: with fewer than 8192 samples after `from` the result is empty, 0 dB at
    // 0 Hz.
    for (std::size_t start = from; start + n <= signal.size() && segments < kResonanceSegments; start += n) {
        double energy = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            // The window fades the segment's ends, so a strong line does not spill across distant
            // bins and lift the median it is measured against.
            const double hann =
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
            real[i] = signal[start + i] * hann;
            imaginary[i] = 0.0;
            energy += real[i] * real[i];
        }
        if (segments == 0)
            firstEnergy = energy;
        // Energy is the divisor below, so a silent segment has to stop the loop before it.
        if (energy <= 0.0 || energy < firstEnergy * kResonanceSegmentFloor)
            break;
        fastFourierTransform(real, imaginary);
        for (std::size_t k = 0; k < average.size(); ++k)
            average[k] += (real[k] * real[k] + imaginary[k] * imaginary[k]) / energy;
        ++segments;
    }
    if (segments == 0)
        return {};
    std::vector<double> levelDb(average.size());
    for (std::size_t k = 0; k < levelDb.size(); ++k)
        levelDb[k] = toDb(average[k]);

    Resonance best;
    const double binHz = sampleRate / static_cast<double>(n);
    // Starts at bin 1 or later because the peak test reads k - 1; the upper bound leaves room for
    // k + 1. At 48 kHz, 40 Hz falls between bins 6 and 7 and the search starts at 7.
    const auto first = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(lowHz / binHz)));
    const auto last = std::min(levelDb.size() - 2, static_cast<std::size_t>(highHz / binHz));
    const double sixthOctave = std::pow(2.0, 1.0 / 6.0);
    std::vector<double> neighbourhood;
    for (std::size_t k = first; k <= last; ++k) {
        // Only local maxima can be lines; the rest cannot beat them.
        if (levelDb[k] < levelDb[k - 1] || levelDb[k] < levelDb[k + 1])
            continue;
        // A sixth of an octave either way: bin 1000 is compared with bins 890 to 1122.
        const auto lo = static_cast<std::size_t>(static_cast<double>(k) / sixthOctave);
        const auto hi = std::min(levelDb.size() - 1, static_cast<std::size_t>(static_cast<double>(k) * sixthOctave));
        neighbourhood.assign(levelDb.begin() + static_cast<std::ptrdiff_t>(lo),
                             levelDb.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
        auto middle = neighbourhood.begin() + static_cast<std::ptrdiff_t>(neighbourhood.size() / 2);
        // Partial sorting reorders its range, so it works on a copy. The median hardly moves when
        // the line itself lies in the range, as a mean would.
        std::nth_element(neighbourhood.begin(), middle, neighbourhood.end());
        const double prominence = levelDb[k] - *middle;
        // Strictly greater than a start of 0, so a flat spectrum reports nothing and the lower
        // frequency wins a tie.
        if (prominence > best.prominenceDb)
            best = {prominence, static_cast<double>(k) * binHz};
    }
    return best;
}

double echoDominanceDb(const std::vector<float>& signal, double sampleRate, double guardSeconds)
{
    if (signal.empty())
        return 0.0;
    std::size_t peakAt = 0;
    for (std::size_t i = 1; i < signal.size(); ++i) {
        if (std::fabs(signal[i]) > std::fabs(signal[peakAt]))
            peakAt = i;
    }
    const double peak = std::fabs(signal[peakAt]);
    const auto guard = static_cast<std::size_t>(guardSeconds * sampleRate);
    double rest = 0.0;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        // Samples within the guard belong to the echo itself; at 48 kHz the default of 2 ms leaves
        // out 96 on each side of the peak.
        const std::size_t distance = i > peakAt ? i - peakAt : peakAt - i;
        if (distance > guard)
            rest = std::max(rest, static_cast<double>(std::fabs(signal[i])));
    }
    if (peak <= 0.0)
        return 0.0;
    // 200 dB stands for a peak with nothing but silence beyond the guard.
    return rest > 0.0 ? 20.0 * std::log10(peak / rest) : 200.0;
}

std::vector<double> echoDensityProfile(const std::vector<float>& signal, std::size_t from, std::size_t to,
                                       double sampleRate, double hopSeconds)
{
    const auto hop = std::max<std::size_t>(1, static_cast<std::size_t>(hopSeconds * sampleRate));
    const auto half = static_cast<std::size_t>(kDensityWindowSeconds * sampleRate / 2.0);
    to = std::min(to, signal.size());
    std::vector<double> profile;
    for (std::size_t centre = from; centre < to; centre += hop)
        profile.push_back(std::max(0.0, windowDensity(signal, centre, half)));
    return profile;
}

double denseAfterSeconds(const std::vector<float>& signal, std::size_t from, std::size_t to, double sampleRate,
                         double threshold)
{
    constexpr double hopSeconds = 0.005;
    const std::vector<double> profile = echoDensityProfile(signal, from, to, sampleRate, hopSeconds);
    const auto stretch = static_cast<std::size_t>(kDenseStretchSeconds / hopSeconds);
    // Running sum over the ten latest windows: one enters, and from the eleventh on the oldest
    // leaves.
    double sum = 0.0;
    for (std::size_t i = 0; i < profile.size(); ++i) {
        sum += profile[i];
        if (i >= stretch)
            sum -= profile[i - stretch];
        // No verdict before ten windows are in. The time returned is that of the stretch's first
        // window: i = 24 gives 15 hops, 0.075 s.
        if (i + 1 >= stretch && sum / static_cast<double>(stretch) >= threshold)
            return static_cast<double>(i + 1 - stretch) * hopSeconds;
    }
    return -1.0;
}

double localKurtosis(const std::vector<float>& signal, std::size_t from, std::size_t to, double sampleRate)
{
    to = std::min(to, signal.size());
    if (from >= to)
        return 0.0;
    // Taken over the whole signal, so samples at the edges of the range still see their neighbours
    // outside it.
    const std::vector<double> rms =
        runningRms(signal, static_cast<std::size_t>(kDensityWindowSeconds * sampleRate / 2.0));
    double second = 0.0, fourth = 0.0;
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (rms[i] <= 0.0)
            continue;
        const double y = signal[i] / rms[i];
        second += y * y;
        fourth += y * y * y * y;
        ++n;
    }
    if (n == 0 || second <= 0.0)
        return 0.0;
    second /= static_cast<double>(n);
    // Dividing by the squared second moment removes any remaining scale. At 48 kHz a lone click
    // well inside the range has 961 samples with a nonzero neighbourhood; the click itself becomes
    // 31, and the result is 961.
    return fourth / static_cast<double>(n) / (second * second);
}

OnsetGrain onsetGrain(const std::vector<float>& signal, double sampleRate, double seconds, double denseThreshold)
{
    std::vector<double> power(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i)
        power[i] = static_cast<double>(signal[i]) * signal[i];
    const std::size_t onset = onsetIndex(power);
    OnsetGrain grain;
    // Silence keeps the defaults: kurtosis 0 and no dense tail.
    if (onset >= signal.size())
        return grain;
    grain.kurtosis = localKurtosis(signal, onset, onset + static_cast<std::size_t>(seconds * sampleRate), sampleRate);
    grain.denseAfterSeconds = denseAfterSeconds(signal, onset,
                                                onset + static_cast<std::size_t>(kDenseSearchSeconds * sampleRate),
                                                sampleRate, denseThreshold);
    return grain;
}

double colourationExcessDb(const std::vector<float>& signal, std::size_t from, std::size_t to, double sampleRate)
{
    to = std::min(to, signal.size());
    // Too few samples for an envelope. From here up to 8191 samples both resonance searches come
    // back empty and the difference is 0 as well.
    if (from + 16 >= to)
        return 0.0;
    const std::vector<float> segment(signal.begin() + static_cast<std::ptrdiff_t>(from),
                                     signal.begin() + static_cast<std::ptrdiff_t>(to));
    // The reference: Gaussian-like noise (a sum of twelve uniforms) under the same envelope.
    const std::vector<double> envelope =
        runningRms(segment, static_cast<std::size_t>(kColourEnvelopeSeconds * sampleRate / 2.0));
    std::vector<float> reference(segment.size());
    // A fixed seed makes the reference, and so the result, repeatable for the same segment.
    uint32_t state = kReferenceNoiseSeed;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        double sum = 0.0;
        for (int u = 0; u < 12; ++u) {
            state = state * 1664525u + 1013904223u;
            sum += static_cast<double>(state) / 4294967296.0;
        }
        // Twelve uniforms between 0 and 1 add up to a mean of 6 and a variance of 1, so after
        // subtracting 6 the envelope sets the level directly.
        reference[i] = static_cast<float>((sum - 6.0) * envelope[i]);
    }
    return strongestResonance(segment, 0, sampleRate, kColourLowHz, kColourHighHz).prominenceDb -
           strongestResonance(reference, 0, sampleRate, kColourLowHz, kColourHighHz).prominenceDb;
}

double integratedLoudness(const std::vector<std::vector<float>>& channels, double sampleRate)
{
    if (channels.empty() || channels[0].empty())
        return kSilentDb;
    const std::size_t frames = channels[0].size();
    // Squares of the weighted channels, summed over the channels.
    std::vector<double> power(frames, 0.0);
    for (const auto& channel : channels) {
        // New filters for each channel, because a biquad carries its past samples and would leak
        // one channel into the next.
        Biquad shelf = loudnessShelf(sampleRate);
        Biquad highPass = loudnessHighPass(sampleRate);
        for (std::size_t i = 0; i < frames && i < channel.size(); ++i) {
            const double y = highPass.process(shelf.process(channel[i]));
            power[i] += y * y;
        }
    }
    std::vector<double> prefix(frames + 1, 0.0);
    for (std::size_t i = 0; i < frames; ++i)
        prefix[i + 1] = prefix[i] + power[i];
    const auto block = static_cast<std::size_t>(kLoudnessBlockSeconds * sampleRate);
    const std::size_t step = std::max<std::size_t>(1, block / 4);
    std::vector<double> blocks;
    // A signal shorter than one block counts as if padded with silence: the divisor remains the
    // full block length.
    if (frames < block)
        blocks.push_back(prefix[frames] / static_cast<double>(block));
    for (std::size_t start = 0; start + block <= frames; start += step)
        blocks.push_back((prefix[start + block] - prefix[start]) / static_cast<double>(block));
    auto loudness = [](double meanSquare) {
        return meanSquare > 0.0 ? kLoudnessOffset + 10.0 * std::log10(meanSquare) : kSilentDb;
    };
    // Gates compare loudness, but the average is taken over power, so loud blocks weigh more than
    // a mean of dB values would give them.
    auto gatedMean = [&](double gate) {
        double sum = 0.0;
        std::size_t n = 0;
        for (double z : blocks) {
            if (loudness(z) > gate) {
                sum += z;
                ++n;
            }
        }
        return n > 0 ? sum / static_cast<double>(n) : 0.0;
    };
    const double absolute = gatedMean(kLoudnessAbsoluteGate);
    // No block passed the absolute gate, so there is no level to hang the relative gate on.
    if (absolute <= 0.0)
        return kSilentDb;
    // With equally many blocks at -20 and -50 the first mean is about -23, the gate falls at -33,
    // the quiet blocks drop out and the result is -20.
    return loudness(gatedMean(loudness(absolute) + kLoudnessRelativeGate));
}

// Looks at the samples as they stand; peaks between samples are not estimated.
double peakDbfs(const std::vector<std::vector<float>>& channels)
{
    float peak = 0.0f;
    for (const auto& channel : channels)
        for (float sample : channel)
            peak = std::max(peak, std::fabs(sample));
    return peak > 0.0f ? 20.0 * std::log10(peak) : kSilentDb;
}
