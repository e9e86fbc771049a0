/*
 * Turns a sampled impulse response into a decay curve, a reverberation time and a peak level. The
 * curve holds the energy still to come at each sample, and the decay time is read from a line
 * fitted to one stretch of it. Silence is given as -400 dB, so the logarithm does not see a zero.
 */
#include "tools/orvhost/DecayAnalysis.h"

#include <algorithm>
#include <cmath>

std::vector<double> energyDecayCurveDb(const std::vector<float>& response)
{
    std::vector<double> curve(response.size());
    double remaining = 0.0;
    // Summing from the end leaves at i the energy from sample i onwards: {1, 1} gives {2, 1},
    // which becomes 0 dB and about -3 dB.
    for (std::size_t i = response.size(); i-- > 0;) {
        remaining += static_cast<double>(response[i]) * response[i];
        curve[i] = remaining;
    }
    const double total = curve.empty() ? 0.0 : curve[0];
    for (double& value : curve)
        value = (total > 0.0 && value > 0.0) ? 10.0 * std::log10(value / total) : -400.0;
    return curve;
}

double reverbTimeSeconds(const std::vector<float>& response, double sampleRate)
{
    const std::vector<double> curve = energyDecayCurveDb(response);
    if (curve.empty())
        return 0.0;
    const double lowest = *std::min_element(curve.begin(), curve.end());
    // A curve that only gets down to -30 dB is fitted to -25 dB; one that reaches -36 dB is fitted
    // to -35 dB.
    const double end = lowest <= -36.0 ? -35.0 : -25.0;
    if (lowest > end)
        return 0.0;
    // Least-squares line through the curve between -5 dB and the end level.
    double n = 0, sumX = 0, sumY = 0, sumXX = 0, sumXY = 0;
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (curve[i] > -5.0 || curve[i] < end)
            continue;
        const double x = static_cast<double>(i) / sampleRate;
        n += 1;
        sumX += x;
        sumY += curve[i];
        sumXX += x * x;
        sumXY += x * curve[i];
    }
    const double denominator = n * sumXX - sumX * sumX;
    // A line needs two points at different times; a sudden drop may leave fewer inside the range.
    if (n < 2 || denominator <= 0.0)
        return 0.0;
    const double slope = (n * sumXY - sumX * sumY) / denominator;
    // The slope is in dB per second, so -30 gives 2 s.
    return slope < 0.0 ? -60.0 / slope : 0.0;
}

double peakDbfs(const std::vector<std::vector<float>>& channels)
{
    float peak = 0.0f;
    for (const auto& channel : channels)
        for (float sample : channel)
            peak = std::max(peak, std::fabs(sample));
    return peak > 0.0f ? 20.0 * std::log10(peak) : -400.0;
}
