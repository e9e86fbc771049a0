#pragma once
// Measures of a reverb's rendered response, each a plain function of sample data: decay times
// from Schroeder's backward integration, onset, spectral tilt, interaural correlation, echo
// density, spectral resonance and the dominance of a single echo.

#include <cstddef>
#include <vector>

// After activation the network fades its taps in over 20 ms; a measuring stimulus waits this long
// (the engine sleeps through the silence but its ramps run on).
inline constexpr double kSettleSeconds = 0.05;

// Energy decay curve in dB relative to the total: the power integrated backwards from the end.
std::vector<double> energyDecayDb(const std::vector<double>& power);

struct DecayFit {
    double rt60Seconds = 0.0; // 0 when there is no decay to fit
    double fitEndDb = 0.0;    // lower end of the fitted range: -35 (T30), -25 (T20), -15 (T10), or 0
};

// Decay time to -60 dB from a line fitted to the energy decay curve from -5 dB down to the deepest
// of -35, -25 and -15 dB that the render supports: the curve is trusted down to 10 dB above the
// level at which the render stops, measured against the loudest 10 ms of the response. Where the
// curve is a staircase of few discrete echoes rather than a line (it strays more than 3 dB from
// the fitted line), the slope between the range's two crossings is taken instead.
DecayFit fitDecay(const std::vector<double>& power, double sampleRate);

// Early decay time: six times the time the curve takes from its start at `onset` to -10 dB.
double earlyDecaySeconds(const std::vector<double>& power, std::size_t onset, double sampleRate);

// First sample at which the power reaches `belowPeakDb` under its peak (-20 dB: the first arrival
// that matters, not a stray early tap). power.size() when the signal is silent.
std::size_t onsetIndex(const std::vector<double>& power, double belowPeakDb = 20.0);

// Slope in dB per octave of a line through band levels (energy per hertz, so white is flat)
// against log2 of the band centres.
double spectralTiltDbPerOctave(const std::vector<double>& bandEnergies, const std::vector<double>& centresHz);

// Largest magnitude of the normalised cross-correlation of two channels over [from, to) for lags
// up to maxLag samples either way: 1 for identical channels, near 0 for unrelated ones.
double interauralCorrelation(const std::vector<float>& left, const std::vector<float>& right, std::size_t from,
                             std::size_t to, std::size_t maxLag);

// Normalised echo density over [from, to): the share of samples outside one standard deviation of
// their 20 ms neighbourhood, divided by the share a Gaussian noise has (0.3173). About 1 once the
// response is noise-like, far below 1 while it is a sparse train of echoes.
double echoDensity(const std::vector<float>& signal, std::size_t from, std::size_t to, double sampleRate);

struct Resonance {
    double prominenceDb = 0.0; // the strongest spectral line's level above the median of its third octave
    double frequencyHz = 0.0;
};

// The most prominent line between lowHz and highHz in the spectrum of the signal from `from`:
// up to eight consecutive Hann-windowed segments of 8192 samples, each scaled to unit energy,
// averaged.
Resonance strongestResonance(const std::vector<float>& signal, std::size_t from, double sampleRate, double lowHz = 40.0,
                             double highHz = 10000.0);

// How much the largest magnitude stands above every sample more than `guardSeconds` away from it,
// in dB: large for a single distinct echo, small for a train or a diffuse tail.
double echoDominanceDb(const std::vector<float>& signal, double sampleRate, double guardSeconds = 0.002);

// Radix-2 transform in place; size must be a power of two.
void fastFourierTransform(std::vector<double>& real, std::vector<double>& imaginary);

// Normalised echo density (as above) of 20 ms windows centred every `hopSeconds` from `from` on,
// up to `to`.
std::vector<double> echoDensityProfile(const std::vector<float>& signal, std::size_t from, std::size_t to,
                                       double sampleRate, double hopSeconds = 0.005);

// Seconds after `from` at which the response turns dense: the start of the first 50 ms stretch
// whose windows average a normalised echo density of at least `threshold`. -1 when no stretch
// before `to` does.
double denseAfterSeconds(const std::vector<float>& signal, std::size_t from, std::size_t to, double sampleRate,
                         double threshold = 0.8);

// Kurtosis of the samples in [from, to), each divided by the RMS of its 20 ms neighbourhood so
// that the decay itself does not count: about 3 for Gaussian noise, far above it for a sparse
// train of clicks.
double localKurtosis(const std::vector<float>& signal, std::size_t from, std::size_t to, double sampleRate);

// The grain of a response's start, from its own first arrival (onsetIndex of its power): the
// localKurtosis of the first `seconds`, and the seconds to a dense tail (denseAfterSeconds at
// `denseThreshold`, searched over a second; -1 when there is none).
struct OnsetGrain {
    double kurtosis = 0.0;
    double denseAfterSeconds = -1.0;
};
OnsetGrain onsetGrain(const std::vector<float>& signal, double sampleRate, double seconds = 0.1,
                      double denseThreshold = 0.9);

// Colouration of [from, to) over a noise reference, in dB: the prominence of the strongest
// spectral line between 200 Hz and 8 kHz (strongestResonance) less that of noise under the
// segment's own envelope (5 ms RMS), which the same analysis shows by chance. Near 0 for a
// noise-like tail, several dB for one that rings.
double colourationExcessDb(const std::vector<float>& signal, std::size_t from, std::size_t to, double sampleRate);

// Integrated loudness in LUFS of one or more channels: K-weighting, 400 ms blocks overlapping by
// three quarters, the absolute gate at -70 LUFS and the relative gate 10 LU below the mean of the
// blocks that pass it. -400 for silence.
double integratedLoudness(const std::vector<std::vector<float>>& channels, double sampleRate);

// Peak level of the channels in dBFS; -400 for silence.
double peakDbfs(const std::vector<std::vector<float>>& channels);
