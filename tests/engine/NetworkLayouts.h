#pragma once

// Layouts of the tap network shared by the network's tests.

#include "engine/ReverbNetwork.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <random>
#include <vector>

// A layout, its output coefficients and shelves, as the controller would hand them over.
struct NetworkLayout {
    int numTaps = 2;
    int bufferLength = 1;
    std::vector<int> positions;
    std::vector<float> outA, outB;
    std::vector<float> gain1, zero1, pole1, gain2, zero2, pole2;
    float diffusion = 0.3f;
};

// numTaps distinct random positions with both buffer ends taken: they are where wraps go wrong.
inline std::vector<int> randomPositions(int numTaps, int bufferLength, std::mt19937& rng)
{
    std::vector<int> places(static_cast<size_t>(bufferLength));
    std::iota(places.begin(), places.end(), 0);
    std::shuffle(places.begin(), places.end(), rng);
    places.resize(static_cast<size_t>(numTaps));
    if (std::find(places.begin(), places.end(), bufferLength - 1) == places.end())
        places[0] = bufferLength - 1;
    if (std::find(places.begin(), places.end(), 0) == places.end())
        places[1] = 0;
    return places;
}

// Random output coefficients and shelves for every position, of a size that keeps the loops stable.
inline void addStableCoefficients(NetworkLayout& l, std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (size_t i = 0; i < l.positions.size(); ++i) {
        l.outA.push_back(unit(rng));
        l.outB.push_back(unit(rng));
        l.gain1.push_back(0.5f + 0.2f * unit(rng));
        l.zero1.push_back(0.4f * unit(rng));
        l.pole1.push_back(0.4f * unit(rng));
        l.gain2.push_back(-(0.5f + 0.2f * unit(rng)));
        l.zero2.push_back(0.4f * unit(rng));
        l.pole2.push_back(0.4f * unit(rng));
    }
}

// The layout onto the network with its filters at once, the gains given, the buffer empty.
inline void applyLayout(ReverbNetwork& net, const NetworkLayout& l, float inputGain, float outputGain)
{
    net.configure(l.numTaps, l.bufferLength, l.positions.data(), l.outA.data(), l.outB.data());
    net.setCoefficients(l.gain1.data(), l.zero1.data(), l.pole1.data(), l.gain2.data(), l.zero2.data(), l.pole2.data(),
                        0);
    net.setGains(inputGain, outputGain, 0);
    net.setDiffusion(l.diffusion);
    net.clear();
}

inline std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = unit(rng);
    return v;
}
