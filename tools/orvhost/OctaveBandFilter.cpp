/*
 * Computes second-order filter sections and chains four of them into an octave band-pass. Each
 * sample passes through the sections in turn, and each section keeps its own state between
 * samples. That state carries over from call to call, so separate signals need a reset between
 * them.
 */
#include "tools/orvhost/OctaveBandFilter.h"

#include <cmath>
#include <numbers>

namespace {

// The two pole-pair quality factors of a fourth-order Butterworth response.
constexpr double kButterworthQ[2] = {0.5411961001461970, 1.3065629648763766};

} // namespace

// Dividing by a0 here lets process() do without it. The gain is 1 at 0 Hz. The corner must lie
// below half the sample rate, since beyond it alpha turns negative and the filter is unstable.
Biquad Biquad::lowPass(double cornerHz, double q, double sampleRate)
{
    const double w0 = 2.0 * std::numbers::pi * cornerHz / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double cosW = std::cos(w0);
    const double a0 = 1.0 + alpha;
    Biquad f;
    f.b0 = (1.0 - cosW) * 0.5 / a0;
    f.b1 = (1.0 - cosW) / a0;
    f.b2 = f.b0;
    f.a1 = -2.0 * cosW / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

// The signs of a1 and a2 are those of the denominator, because process() subtracts them.
Biquad Biquad::withCoefficients(double b0, double b1, double b2, double a1, double a2)
{
    Biquad f;
    f.b0 = b0;
    f.b1 = b1;
    f.b2 = b2;
    f.a1 = a1;
    f.a2 = a2;
    return f;
}

// Mirrors lowPass: the gain is 1 at half the sample rate and zero at 0 Hz.
Biquad Biquad::highPass(double cornerHz, double q, double sampleRate)
{
    const double w0 = 2.0 * std::numbers::pi * cornerHz / sampleRate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double cosW = std::cos(w0);
    const double a0 = 1.0 + alpha;
    Biquad f;
    f.b0 = (1.0 + cosW) * 0.5 / a0;
    f.b1 = -(1.0 + cosW) / a0;
    f.b2 = f.b0;
    f.a1 = -2.0 * cosW / a0;
    f.a2 = (1.0 - alpha) / a0;
    return f;
}

OctaveBandFilter::OctaveBandFilter(double centreHz, double sampleRate)
{
    // The edges are half an octave either side: 1000 Hz gives about 707 and 1414 Hz.
    const double lowerEdgeHz = centreHz / std::numbers::sqrt2;
    const double upperEdgeHz = centreHz * std::numbers::sqrt2;
    sections[0] = Biquad::highPass(lowerEdgeHz, kButterworthQ[0], sampleRate);
    sections[1] = Biquad::highPass(lowerEdgeHz, kButterworthQ[1], sampleRate);
    sections[2] = Biquad::lowPass(upperEdgeHz, kButterworthQ[0], sampleRate);
    sections[3] = Biquad::lowPass(upperEdgeHz, kButterworthQ[1], sampleRate);
}

double OctaveBandFilter::process(double x)
{
    for (Biquad& section : sections)
        x = section.process(x);
    return x;
}

void OctaveBandFilter::reset()
{
    for (Biquad& section : sections)
        section.reset();
}

// Each result is stored at its input's index, so the output is already in normal time order. The
// reset keeps earlier signals out of this one.
std::vector<double> OctaveBandFilter::filterReversed(const std::vector<float>& signal)
{
    reset();
    std::vector<double> out(signal.size());
    for (std::size_t i = signal.size(); i-- > 0;)
        out[i] = process(signal[i]);
    return out;
}
