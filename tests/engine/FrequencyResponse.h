#pragma once

// Measuring a filter by what it does: feed a unit impulse through it as it
// runs, then take the DFT of the response.

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace spectrum {

// The first `length` output samples of `filter` (float -> float) for a unit
// impulse at sample 0.
template <typename Filter>
std::vector<float> impulseResponse(Filter&& filter, std::size_t length)
{
    std::vector<float> response(length);
    for (std::size_t n = 0; n < length; ++n)
        response[n] = filter(n == 0 ? 1.0f : 0.0f);
    return response;
}

// |H| at one normalized frequency (hertz / sample rate), by the DFT sum
// evaluated there, so a corner frequency need not fall on a bin.
inline double magnitudeAt(const std::vector<float>& response, double normalizedFreq)
{
    // The phasor turns by one sample per term; its rounding drift over 2^16
    // terms stays near 1e-11, far below what the tests resolve.
    const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi * normalizedFreq);
    std::complex<double> phasor = 1.0;
    std::complex<double> sum = 0.0;
    for (float h : response) {
        sum += static_cast<double>(h) * phasor;
        phasor *= turn;
    }
    return std::abs(sum);
}

// |H| at bins 0 .. N/2 of an N-point radix-2 FFT; N (the response's length)
// must be a power of two. Bin k is at k / N of the sample rate.
inline std::vector<double> magnitudeSpectrum(const std::vector<float>& response)
{
    const std::size_t n = response.size();
    std::vector<std::complex<double>> x(response.begin(), response.end());
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t start = 0; start < n; start += len) {
            std::complex<double> wk = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> even = x[start + k];
                const std::complex<double> odd = x[start + k + len / 2] * wk;
                x[start + k] = even + odd;
                x[start + k + len / 2] = even - odd;
                wk *= w;
            }
        }
    }
    std::vector<double> magnitude(n / 2 + 1);
    for (std::size_t k = 0; k <= n / 2; ++k)
        magnitude[k] = std::abs(x[k]);
    return magnitude;
}

} // namespace spectrum
