#pragma once
// Octave-band filters for decay measurement: a fourth-order Butterworth high-pass at the band's
// lower edge followed by a fourth-order Butterworth low-pass at its upper edge (24 dB per octave
// skirts), built from four biquads.

#include <array>
#include <vector>

inline constexpr int kOctaveBandCount = 7;
inline constexpr std::array<double, kOctaveBandCount> kOctaveBandCentresHz = {125.0,  250.0,  500.0, 1000.0,
                                                                              2000.0, 4000.0, 8000.0};

class Biquad {
public:
    static Biquad lowPass(double cornerHz, double q, double sampleRate);
    static Biquad highPass(double cornerHz, double q, double sampleRate);
    // Normalised coefficients (a0 = 1), for designs of their own such as the loudness weighting.
    static Biquad withCoefficients(double b0, double b1, double b2, double a1, double a2);

    double process(double x)
    {
        const double y = b0 * x + state1;
        state1 = b1 * x - a1 * y + state2;
        state2 = b2 * x - a2 * y;
        return y;
    }
    void reset() { state1 = state2 = 0.0; }

private:
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double state1 = 0.0, state2 = 0.0;
};

class OctaveBandFilter {
public:
    OctaveBandFilter(double centreHz, double sampleRate);

    double process(double x);
    void reset();
    // The whole signal filtered backwards in time and turned round again: the filter's own
    // ringing then lies before the arrival instead of lengthening the decay, which matters for
    // short decays in the low bands.
    std::vector<double> filterReversed(const std::vector<float>& signal);

private:
    std::array<Biquad, 4> sections;
};
