#pragma once
// Measures of a rendered response: reverberation time by Schroeder backward integration, peak.

#include <vector>

// After activation the network fades its taps in over 20 ms; a measuring impulse waits this long
// (the engine sleeps through the silence but its ramps run on).
constexpr double kSettleSeconds = 0.05;

// Decay time to -60 dB in seconds, from a line fitted to the energy decay curve between -5 and
// -35 dB (or -25 dB when the curve does not reach -35 dB). 0 when the signal has no decay to fit.
double reverbTimeSeconds(const std::vector<float>& response, double sampleRate);
// The energy decay curve in dB relative to the total energy.
std::vector<double> energyDecayCurveDb(const std::vector<float>& response);
double peakDbfs(const std::vector<std::vector<float>>& channels);
