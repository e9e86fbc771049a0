#include "engine/TapNetworkSimd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// A layout with coefficients that keep the loops stable; positions given.
struct Layout {
    int bufferLength = 1;
    std::vector<int> positions;
    std::vector<float> outA, outB;
    std::vector<float> gain1, zero1, pole1, gain2, zero2, pole2;
    float diffusion = 0.4f;
};

Layout withPositions(int bufferLength, std::vector<int> positions, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Layout l;
    l.bufferLength = bufferLength;
    l.positions = std::move(positions);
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
    return l;
}

// Distinct random positions, both buffer ends taken: the wraps are there.
Layout randomLayout(int numTaps, int bufferLength, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<int> places(static_cast<size_t>(bufferLength));
    std::iota(places.begin(), places.end(), 0);
    std::shuffle(places.begin(), places.end(), rng);
    places.resize(static_cast<size_t>(numTaps));
    if (std::find(places.begin(), places.end(), bufferLength - 1) == places.end())
        places[0] = bufferLength - 1;
    if (std::find(places.begin(), places.end(), 0) == places.end())
        places[1] = 0;
    return withPositions(bufferLength, places, seed + 1);
}

void apply(ReverbNetwork& net, const Layout& l)
{
    net.configure(static_cast<int>(l.positions.size()), l.bufferLength, l.positions.data(), l.outA.data(),
                  l.outB.data());
    net.setCoefficients(l.gain1.data(), l.zero1.data(), l.pole1.data(), l.gain2.data(), l.zero2.data(),
                        l.pole2.data(), 0);
    net.setGains(0.8f, 1.0f, 0);
    net.setDiffusion(l.diffusion);
    net.clear();
}

void rampTo(ReverbNetwork& net, const Layout& l, int samples)
{
    net.setCoefficients(l.gain1.data(), l.zero1.data(), l.pole1.data(), l.gain2.data(), l.zero2.data(),
                        l.pole2.data(), samples);
}

std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = unit(rng);
    return v;
}

std::vector<SimdLevel> levelsHere()
{
    std::vector<SimdLevel> levels{SimdLevel::Sse2};
    if (TapNetworkSimd::detectSimdLevel() == SimdLevel::Avx2)
        levels.push_back(SimdLevel::Avx2);
    return levels;
}

const char* nameOf(SimdLevel level)
{
    return level == SimdLevel::Avx2 ? "AVX2" : "SSE2";
}

// One run: the same calls on the reference and on the variant, with ramps
// crossing block and stretch boundaries, skips and a clear on the way.
struct Comparison {
    std::array<std::vector<float>, 4> reference, variant;
    bool recordsEqual = false;
};

Comparison runBoth(const Layout& l, const Layout& target, SimdLevel level, const std::vector<int>& blocks,
                   size_t frames)
{
    auto reference = std::make_unique<TapNetwork>();
    auto variant = std::make_unique<TapNetworkSimd>(level);
    const auto inL = noise(frames, 31), inR = noise(frames, 32);
    Comparison c;
    for (auto* out : {&c.reference, &c.variant})
        for (auto& ch : *out)
            ch.assign(frames, 0.0f);
    for (TapNetwork* net : {reference.get(), static_cast<TapNetwork*>(variant.get())}) {
        auto& out = net == reference.get() ? c.reference : c.variant;
        apply(*net, l);
        rampTo(*net, target, 1500);
        net->setGains(0.5f, 0.9f, 700);
        size_t at = 0;
        for (size_t b = 0; at < frames; ++b) {
            const int n = std::min<int>(blocks[b % blocks.size()], static_cast<int>(frames - at));
            net->process(n, inL.data() + at, inR.data() + at, out[0].data() + at, out[1].data() + at,
                         out[2].data() + at, out[3].data() + at);
            if (n > 0)
                at += static_cast<size_t>(n);
            if (b == 40) {
                net->skip(333);
                rampTo(*net, l, 2000);
            }
            if (b == 90)
                net->clear();
        }
    }
    c.recordsEqual = true;
    for (int k = 0; k < TapNetwork::kMaxRecords; ++k) {
        if (std::memcmp(&reference->getRecord(k), &variant->getRecord(k), sizeof(TapRecord)) != 0)
            c.recordsEqual = false;
    }
    return c;
}

void expectIdentical(const Comparison& c, const std::string& what)
{
    for (size_t ch = 0; ch < 4; ++ch) {
        const auto& a = c.reference[ch];
        const auto& b = c.variant[ch];
        const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), [](float x, float y) {
            return std::memcmp(&x, &y, sizeof x) == 0;
        });
        EXPECT_TRUE(mismatch.first == a.end())
            << what << ": channel " << ch << " differs first at sample " << (mismatch.first - a.begin());
    }
    EXPECT_TRUE(c.recordsEqual) << what << ": filter states or coefficients differ";
}

// Left taps gaps[0], gaps[1], ... apart from firstLeft on; right taps
// 1000 apart from firstRight on, far from each other and from the left ones.
std::vector<int> chainOfLeftTaps(const std::vector<int>& gaps, int firstLeft, int firstRight)
{
    std::vector<int> positions;
    int left = firstLeft;
    for (size_t k = 0; k <= gaps.size(); ++k) {
        positions.push_back(left);
        positions.push_back(firstRight + 1000 * static_cast<int>(k));
        if (k < gaps.size())
            left += gaps[k];
    }
    return positions;
}

} // namespace

TEST(TapNetworkSimd, RandomLayoutsGiveTapNetworksOutputBitForBit)
{
    struct Case {
        int numTaps, bufferLength;
    };
    // Tap counts that fill the lanes and ones that leave lanes empty; long
    // buffers without short gaps, short ones full of them.
    const Case cases[] = {{2, 1009}, {10, 30011}, {24, 9973}, {46, 100003}, {128, 1083809}, {128, 67723},
                          {128, 4099}, {64, 3001}, {16, 521}};
    for (SimdLevel level : levelsHere()) {
        for (const Case& c : cases) {
            const Layout l = randomLayout(c.numTaps, c.bufferLength, static_cast<unsigned>(c.bufferLength));
            const Layout target = randomLayout(c.numTaps, c.bufferLength, 7);
            const std::string what = std::string(nameOf(level)) + " N " + std::to_string(c.numTaps) + " L " +
                                     std::to_string(c.bufferLength);
            expectIdentical(runBoth(l, target, level, {64}, 12000), what);
        }
    }
}

TEST(TapNetworkSimd, OutputDoesNotDependOnBlockSizes)
{
    const Layout l = randomLayout(40, 12007, 3);
    const Layout target = randomLayout(40, 12007, 4);
    const std::vector<std::vector<int>> splits = {{1}, {7, 0, 64, -3, 1, 33}, {100}, {512}, {63, 65, 2}};
    for (SimdLevel level : levelsHere()) {
        for (const auto& split : splits) {
            std::string what = std::string(nameOf(level)) + " blocks";
            for (int n : split)
                what += " " + std::to_string(n);
            expectIdentical(runBoth(l, target, level, split, 9000), what);
        }
    }
}

TEST(TapNetworkSimd, ShortGapsAreRunLeadersFirstAndCyclesSampleBySample)
{
    struct Case {
        std::string name;
        int bufferLength;
        std::vector<int> positions;
        int sequentialRecords; // records that must run sample by sample
    };
    const int L = 20011;
    const std::vector<Case> cases = {
        // Record 1's taps trail record 0's by 10 and 20 samples: a chain.
        {"chain across records", L, {1000, 5000, 990, 4980, 9000, 13000, 15000, 17000}, 0},
        // Ten records whose left taps trail each other by 1 to 63 samples.
        {"long chain", L, chainOfLeftTaps({5, 60, 1, 33, 17, 63, 2, 40, 8}, 400, 5000), 0},
        // The two taps of record 0 are 30 apart: it leads itself.
        {"record leads itself", L, {700, 730, 3000, 6000, 9000, 12000}, 1},
        // Record 0 leads record 1 and record 1 leads record 0.
        {"two records in a cycle", L, {2000, 8000, 2040, 7990, 11000, 15000}, 2},
        // Across the buffer end: tap 0 at the end leads tap 1 at the start.
        {"short gap across the end", L, {L - 5, 20, 9000, 12000, 15000, 18000}, 1},
        {"cycle across the end", L, {L - 3, 5000, 40, 4970, 9000, 12000}, 2},
        // Every gap short: nothing can be ordered.
        {"all in one cycle", 200, {0, 50, 100, 150}, 2},
    };
    for (SimdLevel level : levelsHere()) {
        for (const Case& c : cases) {
            const Layout l = withPositions(c.bufferLength, c.positions, 11);
            const Layout target = withPositions(c.bufferLength, c.positions, 12);
            auto probe = std::make_unique<TapNetworkSimd>(level);
            apply(*probe, l);
            const std::string what = std::string(nameOf(level)) + " " + c.name;
            EXPECT_EQ(probe->getSequentialRecordCount(), c.sequentialRecords) << what;
            expectIdentical(runBoth(l, target, level, {64, 17, 64, 1}, 30000), what);
        }
    }
}

TEST(TapNetworkSimd, LayoutWithoutShortGapsRunsEntirelyInVectorGroups)
{
    // 128 taps at least 8000 apart, in a shuffled order.
    std::vector<int> positions;
    for (int i = 0; i < 128; ++i)
        positions.push_back(8000 * ((i * 37) % 128) + (i * 53) % 100);
    const Layout l = withPositions(1083809, positions, 5);
    for (SimdLevel level : levelsHere()) {
        auto net = std::make_unique<TapNetworkSimd>(level);
        apply(*net, l);
        const int lanes = level == SimdLevel::Avx2 ? 8 : 4;
        EXPECT_EQ(net->getLaneCount(), lanes);
        EXPECT_EQ(net->getSequentialRecordCount(), 0) << nameOf(level);
        EXPECT_EQ(net->getVectorGroupCount(), 64 / lanes) << nameOf(level);
    }
}

TEST(TapNetworkSimd, ReconfiguringReplacesTheSchedule)
{
    // Sixteen taps 60 apart, all in one cycle of short gaps; then 1200 apart.
    std::vector<int> close, apart;
    for (int i = 0; i < 16; ++i) {
        close.push_back(60 * i);
        apart.push_back(1200 * i);
    }
    for (SimdLevel level : levelsHere()) {
        auto net = std::make_unique<TapNetworkSimd>(level);
        apply(*net, withPositions(960, close, 1));
        EXPECT_EQ(net->getVectorGroupCount(), 0);
        EXPECT_EQ(net->getSequentialRecordCount(), 8);
        apply(*net, withPositions(20011, apart, 1));
        EXPECT_EQ(net->getVectorGroupCount(), level == SimdLevel::Avx2 ? 1 : 2);
        EXPECT_EQ(net->getSequentialRecordCount(), 0);
    }
}

TEST(TapNetworkSimd, NetworksOfAQuarterGroupOrLessRunSampleBySample)
{
    // Far apart, so only the size decides.
    for (SimdLevel level : levelsHere()) {
        const int quarter = (level == SimdLevel::Avx2 ? 8 : 4) / 4;
        for (int records : {quarter, quarter + 1}) {
            std::vector<int> positions;
            for (int i = 0; i < 2 * records; ++i)
                positions.push_back(5000 * i);
            auto net = std::make_unique<TapNetworkSimd>(level);
            apply(*net, withPositions(50021, positions, 1));
            EXPECT_EQ(net->getVectorGroupCount(), records > quarter ? 1 : 0) << nameOf(level) << " " << records;
            const Layout l = withPositions(50021, positions, 2);
            expectIdentical(runBoth(l, l, level, {64}, 3000), std::string(nameOf(level)) + " small");
        }
    }
}

TEST(TapNetworkSimd, RandomCallSequencesMatchTapNetwork)
{
    // Layouts of every density, from buffers many stretches long per tap to
    // ones where most gaps are short, changed, ramped, skipped and cleared at
    // random between calls of random length.
    for (SimdLevel level : levelsHere()) {
        std::mt19937 rng(99);
        auto reference = std::make_unique<TapNetwork>();
        auto variant = std::make_unique<TapNetworkSimd>(level);
        std::vector<float> inL(9000), inR(9000);
        std::array<std::vector<float>, 4> outRef, outVar;
        for (auto& ch : outRef)
            ch.assign(9000, 0.0f);
        outVar = outRef;
        Layout layout = randomLayout(2, 1009, 1);
        for (int step = 0; step < 400; ++step) {
            const int action = static_cast<int>(rng() % 10);
            if (action == 0) {
                const int current = static_cast<int>(layout.positions.size());
                const int numTaps = rng() % 2 == 0 ? current : 2 * static_cast<int>(1 + rng() % 64);
                const int perTap = std::array<int, 5>{20, 60, 200, 2000, 40000}[rng() % 5];
                const int length = std::min(numTaps * perTap + static_cast<int>(rng() % 100), kMaxBufferFloats);
                const bool sameTaps = static_cast<int>(layout.positions.size()) == numTaps;
                layout = randomLayout(numTaps, std::max(length, numTaps), static_cast<unsigned>(rng()));
                // A new layout of as many taps may keep the coefficients as a
                // running ramp left them. (A buffer is only defined once
                // cleared, as the controller always does.)
                const bool keepCoefficients = sameTaps && rng() % 2 == 0;
                for (TapNetwork* net : {reference.get(), static_cast<TapNetwork*>(variant.get())}) {
                    if (keepCoefficients) {
                        net->configure(numTaps, layout.bufferLength, layout.positions.data(), layout.outA.data(),
                                       layout.outB.data());
                        net->clear();
                    } else {
                        apply(*net, layout);
                    }
                }
            } else if (action == 1) {
                const Layout target = randomLayout(static_cast<int>(layout.positions.size()), layout.bufferLength,
                                                   static_cast<unsigned>(rng()));
                const int ramp = static_cast<int>(rng() % 3000) - 100;
                rampTo(*reference, target, ramp);
                rampTo(*variant, target, ramp);
            } else if (action == 2) {
                const int n = static_cast<int>(rng() % 700);
                reference->skip(n);
                variant->skip(n);
            } else if (action == 3) {
                const float in = static_cast<float>(rng() % 100) * 0.01f;
                const int ramp = static_cast<int>(rng() % 900) - 50;
                reference->setGains(in, 1.0f, ramp);
                variant->setGains(in, 1.0f, ramp);
            } else if (action == 4 && rng() % 4 == 0) {
                reference->clear();
                variant->clear();
            } else {
                const int n = static_cast<int>(rng() % 9000);
                for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
                    inL[i] = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) * 0.001f;
                    inR[i] = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) * 0.001f;
                }
                reference->process(n, inL.data(), inR.data(), outRef[0].data(), outRef[1].data(), outRef[2].data(),
                                   outRef[3].data());
                variant->process(n, inL.data(), inR.data(), outVar[0].data(), outVar[1].data(), outVar[2].data(),
                                 outVar[3].data());
                for (size_t ch = 0; ch < 4; ++ch) {
                    ASSERT_EQ(0, std::memcmp(outRef[ch].data(), outVar[ch].data(), static_cast<size_t>(n) * 4))
                        << nameOf(level) << " step " << step << " channel " << ch << " N "
                        << layout.positions.size() << " L " << layout.bufferLength << " frames " << n;
                }
            }
        }
    }
}
