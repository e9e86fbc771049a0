#include "engine/NetworkController.h"
#include "engine/TapNetworkSimd.h"
#include "tests/engine/NetworkLayouts.h"
#include "tests/engine/TapNetworkTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using Layout = NetworkLayout;

// A layout with coefficients that keep the loops stable; positions given.
Layout withPositions(int bufferLength, std::vector<int> positions, unsigned seed)
{
    std::mt19937 rng(seed);
    Layout l;
    l.numTaps = static_cast<int>(positions.size());
    l.bufferLength = bufferLength;
    l.positions = std::move(positions);
    l.diffusion = 0.4f;
    addStableCoefficients(l, rng);
    return l;
}

// Distinct random positions, both buffer ends taken: the wraps are there.
Layout randomLayout(int numTaps, int bufferLength, unsigned seed)
{
    std::mt19937 rng(seed);
    return withPositions(bufferLength, randomPositions(numTaps, bufferLength, rng), seed + 1);
}

void apply(ReverbNetwork& net, const Layout& l)
{
    applyLayout(net, l, 0.8f, 1.0f);
}

void rampTo(ReverbNetwork& net, const Layout& l, int samples)
{
    net.setCoefficients(l.gain1.data(), l.zero1.data(), l.pole1.data(), l.gain2.data(), l.zero2.data(), l.pole2.data(),
                        samples);
}

// The levels that must give TapNetwork's output bit for bit.
std::vector<SimdLevel> levelsHere()
{
    std::vector<SimdLevel> levels{SimdLevel::Sse2};
    if (TapNetworkSimd::levelAvailable(SimdLevel::Avx2))
        levels.push_back(SimdLevel::Avx2);
    if (TapNetworkSimd::levelAvailable(SimdLevel::Avx512))
        levels.push_back(SimdLevel::Avx512);
    return levels;
}

bool fusedLevelHere()
{
    return TapNetworkSimd::levelAvailable(SimdLevel::Avx2Fma);
}

const char* nameOf(SimdLevel level)
{
    switch (level) {
    case SimdLevel::Avx2:
        return "AVX2";
    case SimdLevel::Avx2Fma:
        return "AVX2+FMA";
    case SimdLevel::Avx512:
        return "AVX-512";
    default:
        return "SSE2";
    }
}

// One run: the same calls on the reference and on the variant, with ramps
// crossing block and stretch boundaries, skips and a clear on the way.
struct Comparison {
    std::array<std::vector<float>, 4> reference, variant;
    bool recordsEqual = false;
};

// Runs the reference from start to finish, then the variant, each from a fresh network and with
// the same input. The list of block sizes is repeated until all frames are done, so it needs at
// least one positive entry or the loop would not end.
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
    // The cast gives both list entries one type. The variant is then called through TapNetwork
    // pointers, so its own process is reached by virtual dispatch.
    for (TapNetwork* net : {reference.get(), static_cast<TapNetwork*>(variant.get())}) {
        auto& out = net == reference.get() ? c.reference : c.variant;
        apply(*net, l);
        rampTo(*net, target, 1500);
        net->setGains(0.5f, 0.9f, 700);
        size_t at = 0;
        for (size_t b = 0; at < frames; ++b) {
            // Zero and negative sizes pass through min unchanged and are handed to process on
            // purpose. The position then stays where it is, so such a call must produce nothing
            // and leave the state alone.
            const int n = std::min<int>(blocks[b % blocks.size()], static_cast<int>(frames - at));
            net->process(n, inL.data() + at, inR.data() + at, out[0].data() + at, out[1].data() + at,
                         out[2].data() + at, out[3].data() + at);
            if (n > 0)
                at += static_cast<size_t>(n);
            // b counts calls, not samples, so the block sizes decide where this falls. With blocks
            // of 64 it comes after 2624 samples, past the first ramp of 1500; with blocks of 1 it
            // comes after 41, inside that ramp; with blocks of 512 and 9000 frames there are only
            // 18 calls and it is not reached.
            if (b == 40) {
                net->skip(333);
                rampTo(*net, l, 2000);
            }
            if (b == 90)
                net->clear();
        }
    }
    c.recordsEqual = true;
    // The loop covers the full record array, not just the records in use, and compares whole
    // structs. What a network leaves in unused records has to agree as well.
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
        const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(),
                                            [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; });
        EXPECT_TRUE(mismatch.first == a.end())
            << what << ": channel " << ch << " differs first at sample " << (mismatch.first - a.begin());
    }
    EXPECT_TRUE(c.recordsEqual) << what << ": filter states or coefficients differ";
}

// How far the variant strays from the reference: the energy of the
// difference over that of the reference, all four outputs, in dB.
double deviationDb(const std::array<std::vector<float>, 4>& reference, const std::array<std::vector<float>, 4>& variant,
                   size_t from = 0)
{
    // Sums are kept in double so that small differences are not lost among hundreds of thousands
    // of squares.
    double signal = 0.0, error = 0.0;
    for (size_t ch = 0; ch < 4; ++ch) {
        for (size_t i = from; i < reference[ch].size(); ++i) {
            const double a = reference[ch][i];
            const double d = static_cast<double>(variant[ch][i]) - a;
            signal += a * a;
            error += d * d;
        }
    }
    // The floor of 1e-300 keeps the logarithm finite when the outputs are identical. The reference
    // must not be silent, as its energy is the divisor. A result of -100 dB means an error energy
    // of 1e-10 of the signal's, or about 1e-5 in amplitude.
    return 10.0 * std::log10(std::max(error, 1e-300) / signal);
}

// Left taps gaps[0], gaps[1], ... apart from firstLeft on; right taps
// 1000 apart from firstRight on, far from each other and from the left ones.
std::vector<int> chainOfLeftTaps(const std::vector<int>& gaps, int firstLeft, int firstRight)
{
    std::vector<int> positions;
    // There is one more left tap than there are gaps. Nine gaps that sum to 229, starting from
    // 400, give ten left taps from 400 to 629, each paired with a right tap to make ten records.
    int left = firstLeft;
    for (size_t k = 0; k <= gaps.size(); ++k) {
        positions.push_back(left);
        positions.push_back(firstRight + 1000 * static_cast<int>(k));
        if (k < gaps.size())
            left += gaps[k];
    }
    return positions;
}

// The positions with up to `records` records added that are far from every
// tap, so that a network too small to fill a quarter of the widest group is
// still run in groups; as many as the buffer has room for.
std::vector<int> withFarRecords(std::vector<int> positions, int bufferLength, int records)
{
    constexpr int kFar = 2 * TapNetworkSimd::kStretchFrames;
    const auto farFromAll = [&](int p) {
        for (int q : positions) {
            const int d = std::abs(p - q);
            if (std::min(d, bufferLength - d) < kFar)
                return false;
        }
        return true;
    };
    for (int p = 0, added = 0; p < bufferLength && added < 2 * records; p += kFar) {
        if (farFromAll(p)) {
            positions.push_back(p);
            ++added;
        }
    }
    if (positions.size() % 2 != 0)
        positions.pop_back();
    return positions;
}

} // namespace

TEST(TapNetworkSimd, RandomLayoutsGiveTapNetworksOutputBitForBit)
{
    struct Case {
        int numTaps, bufferLength;
    };
    // Tap counts that fill the lanes and ones that leave lanes empty; long
    // buffers without short gaps, short ones full of them; one buffer long
    // enough alone for the groups to ask for their next stretches ahead.
    const Case cases[] = {{2, 1009},    {10, 30011}, {24, 9973}, {46, 100003}, {128, 1083809},
                          {128, 67723}, {128, 4099}, {64, 3001}, {16, 521},    {128, 2400007}};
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

// Whether the groups ask for lines ahead depends on what all the process's
// running vector networks have in force: a count that kept a replaced or
// destroyed layout, or an engine's parked spare, would have instances pay
// for the requests where they do not help.
TEST(TapNetworkSimd, BufferLinesCountTheLayoutsInForceInEveryNetwork)
{
    const int before = TapNetworkSimd::liveBufferLines();
    {
        auto a = std::make_unique<TapNetworkSimd>(SimdLevel::Sse2);
        EXPECT_EQ(TapNetworkSimd::liveBufferLines(), before) << "not configured yet";
        apply(*a, randomLayout(16, 1000, 1));
        EXPECT_EQ(TapNetworkSimd::liveBufferLines(), before + 63) << "1000 floats, a part line counted";
        apply(*a, randomLayout(16, 50000, 2));
        EXPECT_EQ(TapNetworkSimd::liveBufferLines(), before + 3125) << "the new layout replaces the old";
        auto b = std::make_unique<TapNetworkSimd>(levelsHere().back());
        apply(*b, randomLayout(8, 1600, 3));
        EXPECT_EQ(TapNetworkSimd::liveBufferLines(), before + 3225) << "a second network adds its own";
        b->setParked(true);
        EXPECT_EQ(TapNetworkSimd::liveBufferLines(), before + 3125) << "a parked network touches nothing";
        b->setParked(false);
        EXPECT_EQ(TapNetworkSimd::liveBufferLines(), before + 3225) << "running again, it counts again";
        a.reset();
        EXPECT_EQ(TapNetworkSimd::liveBufferLines(), before + 100) << "a destroyed network leaves the count";
    }
    EXPECT_EQ(TapNetworkSimd::liveBufferLines(), before);
}

TEST(TapNetworkSimd, OutputDoesNotDependOnBlockSizes)
{
    const Layout l = randomLayout(40, 12007, 3);
    const Layout target = randomLayout(40, 12007, 4);
    // The sizes fall below, on and above 64, and one split mixes in an empty and a negative call.
    const std::vector<std::vector<int>> splits = {{1}, {7, 0, 64, -3, 1, 33}, {100}, {512}, {63, 65, 2}};
    for (SimdLevel level : levelsHere()) {
        for (const auto& split : splits) {
            std::string what = std::string(nameOf(level)) + " blocks";
            for (int n : split)
                what += " " + std::to_string(n);
            // Each split is compared with the reference run on that same split, not with the other
            // splits, because the skip and the clear in runBoth move with the number of calls.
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
            // Records enough to be run in groups at every level.
            const std::vector<int> positions = withFarRecords(c.positions, c.bufferLength, 4);
            const Layout l = withPositions(c.bufferLength, positions, 11);
            const Layout target = withPositions(c.bufferLength, positions, 12);
            auto probe = std::make_unique<TapNetworkSimd>(level);
            apply(*probe, l);
            const std::string what = std::string(nameOf(level)) + " " + c.name;
            EXPECT_EQ(TapNetworkTestAccess::sequentialRecordCount(*probe), c.sequentialRecords) << what;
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
        const int lanes = TapNetworkSimd::laneCountOf(level);
        EXPECT_EQ(TapNetworkTestAccess::laneCount(*net), lanes);
        EXPECT_EQ(TapNetworkTestAccess::sequentialRecordCount(*net), 0) << nameOf(level);
        EXPECT_EQ(TapNetworkTestAccess::vectorGroupCount(*net), 64 / lanes) << nameOf(level);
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
        EXPECT_EQ(TapNetworkTestAccess::vectorGroupCount(*net), 0);
        EXPECT_EQ(TapNetworkTestAccess::sequentialRecordCount(*net), 8);
        apply(*net, withPositions(20011, apart, 1));
        EXPECT_EQ(TapNetworkTestAccess::vectorGroupCount(*net), TapNetworkSimd::laneCountOf(level) >= 8 ? 1 : 2);
        EXPECT_EQ(TapNetworkTestAccess::sequentialRecordCount(*net), 0);
    }
}

TEST(TapNetworkSimd, NetworksOfAQuarterGroupOrLessRunSampleBySample)
{
    // Far apart, so only the size decides.
    for (SimdLevel level : levelsHere()) {
        const int quarter = TapNetworkSimd::laneCountOf(level) / 4;
        for (int records : {quarter, quarter + 1}) {
            std::vector<int> positions;
            for (int i = 0; i < 2 * records; ++i)
                positions.push_back(5000 * i);
            auto net = std::make_unique<TapNetworkSimd>(level);
            apply(*net, withPositions(50021, positions, 1));
            EXPECT_EQ(TapNetworkTestAccess::vectorGroupCount(*net), records > quarter ? 1 : 0)
                << nameOf(level) << " " << records;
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
                        << nameOf(level) << " step " << step << " channel " << ch << " N " << layout.positions.size()
                        << " L " << layout.bufferLength << " frames " << n;
                }
            }
        }
    }
}

// A long hall (Hall Cathedral 1 as an export renders it: Time 5.5 s, 110 ms
// room, diffusion 600 Hz, low 150 Hz x 1.25, high 3.5 kHz x 0.5, all 128 taps)
// rendered for ten seconds, a second and a half of decaying bursts
// and then its tail, through TapNetwork and through the fused variant, each
// with its own controller given the same calls in the effect's sub-blocks.
TEST(TapNetworkSimd, FusedLevelStaysBelowMinus100DbOfTapNetworkOverALongHall)
{
    if (!fusedLevelHere())
        GTEST_SKIP() << "this processor has no AVX2 with FMA";
    constexpr float kRate = 44100.0f;
    constexpr size_t kFrames = 10 * 44100;
    constexpr int kSubBlock = 64;
    std::vector<float> inL(kFrames, 0.0f), inR(kFrames, 0.0f);
    const auto burst = noise(kFrames, 5);
    for (size_t i = 0; i < 66150; ++i) {
        const float envelope = std::exp(-static_cast<float>(i % 11025) / 1500.0f);
        inL[i] = envelope * burst[i];
        inR[i] = envelope * burst[(i * 7) % kFrames];
    }
    auto render = [&](TapNetwork& net) {
        FadingNetworkController controller(kRate, &net);
        controller.setEfficiency(64);
        controller.setRoomSize(110.0f);
        controller.setTime(5500.0f);
        controller.setDiffusion(600.0f);
        controller.setLowXOverFreq(150.0f);
        controller.setLowTimeMult(1.25f);
        controller.setHighXOverFreq(3500.0f);
        controller.setHighTimeMult(0.5f);
        controller.flushPendingRebuild();
        std::array<std::vector<float>, 4> out;
        for (auto& ch : out)
            ch.assign(kFrames, 0.0f);
        for (size_t at = 0; at < kFrames; at += kSubBlock) {
            const int n = static_cast<int>(std::min<size_t>(kSubBlock, kFrames - at));
            net.process(n, inL.data() + at, inR.data() + at, out[0].data() + at, out[1].data() + at, out[2].data() + at,
                        out[3].data() + at);
            controller.tick(n);
        }
        return out;
    };
    auto reference = std::make_unique<TapNetwork>();
    auto fused = std::make_unique<TapNetworkSimd>(SimdLevel::Avx2Fma);
    const auto a = render(*reference);
    const auto b = render(*fused);
    const double whole = deviationDb(a, b);
    const double tail = deviationDb(a, b, 5 * 44100);
    RecordProperty("deviation_db", std::to_string(whole));
    RecordProperty("tail_deviation_db", std::to_string(tail));
    std::printf("fused variant against TapNetwork: %.1f dB over 10 s, %.1f dB over the last 5 s\n", whole, tail);
    EXPECT_LT(whole, -100.0);
    EXPECT_LT(tail, -100.0);
    // It is a different rounding, not the same one.
    EXPECT_NE(0, std::memcmp(a[0].data(), b[0].data(), kFrames * sizeof(float)));
}

TEST(TapNetworkSimd, FusedLevelStaysCloseOnEveryKindOfLayout)
{
    if (!fusedLevelHere())
        GTEST_SKIP() << "this processor has no AVX2 with FMA";
    struct Case {
        std::string name;
        Layout layout;
        int sequentialRecords;
    };
    const int L = 20011;
    const std::vector<Case> cases = {
        {"128 taps, long buffer", randomLayout(128, 1083809, 1), -1},
        {"128 taps, many short gaps", randomLayout(128, 4099, 2), -1},
        {"chain across records", withPositions(L, {1000, 5000, 990, 4980, 9000, 13000, 15000, 17000}, 11), 0},
        {"two records in a cycle", withPositions(L, {2000, 8000, 2040, 7990, 11000, 15000}, 11), 2},
        {"cycle across the end", withPositions(L, {L - 3, 5000, 40, 4970, 9000, 12000}, 11), 2},
        {"all in one cycle", withPositions(200, {0, 50, 100, 150}, 11), 2},
        {"a quarter group", withPositions(50021, {0, 5000, 10000, 15000}, 11), 2},
    };
    for (const Case& c : cases) {
        auto probe = std::make_unique<TapNetworkSimd>(SimdLevel::Avx2Fma);
        apply(*probe, c.layout);
        if (c.sequentialRecords >= 0) {
            EXPECT_EQ(TapNetworkTestAccess::sequentialRecordCount(*probe), c.sequentialRecords) << c.name;
        }
        const Layout target = randomLayout(static_cast<int>(c.layout.positions.size()), c.layout.bufferLength, 7);
        const Comparison r = runBoth(c.layout, target, SimdLevel::Avx2Fma, {64, 17, 64, 1}, 20000);
        EXPECT_LT(deviationDb(r.reference, r.variant), -100.0) << c.name;
    }
}

TEST(TapNetworkSimd, FusedLevelDoesNotDependOnBlockSizes)
{
    if (!fusedLevelHere())
        GTEST_SKIP() << "this processor has no AVX2 with FMA";
    const Layout l = randomLayout(128, 67723, 3);
    const Layout target = randomLayout(128, 67723, 4);
    constexpr size_t kFrames = 9000, kHalf = 4000;
    const auto inL = noise(kFrames, 31), inR = noise(kFrames, 32);
    // The same calls at the same samples, whatever the blocks: a ramp from
    // the start, then at sample 4000 a skip and a second ramp.
    auto render = [&](const std::vector<int>& split) {
        auto net = std::make_unique<TapNetworkSimd>(SimdLevel::Avx2Fma);
        apply(*net, l);
        rampTo(*net, target, 1500);
        std::array<std::vector<float>, 4> out;
        for (auto& ch : out)
            ch.assign(kFrames, 0.0f);
        size_t at = 0;
        for (size_t b = 0; at < kFrames; ++b) {
            // Blocks are cut at sample 4000 whatever the split. With 512, seven calls reach 3584
            // and the eighth is shortened to 416, so the skip and the new ramp fall on the same
            // sample in every render. runBoth places them by call count and could not show this.
            const size_t end = at < kHalf ? kHalf : kFrames;
            const int n = std::min<int>(split[b % split.size()], static_cast<int>(end - at));
            net->process(n, inL.data() + at, inR.data() + at, out[0].data() + at, out[1].data() + at,
                         out[2].data() + at, out[3].data() + at);
            if (n > 0)
                at += static_cast<size_t>(n);
            // Without the test on n, a zero or negative call right after sample 4000 would find
            // the position unchanged and run the skip and the ramp a second time.
            if (at == kHalf && n > 0) {
                net->skip(333);
                rampTo(*net, l, 2000);
            }
        }
        return out;
    };
    const auto first = render({64});
    // The first split repeats the baseline itself, which shows that two identical renders agree
    // before other sizes are compared with it.
    for (const std::vector<int>& split : std::vector<std::vector<int>>{{64}, {1}, {7, 0, 64, -3, 1, 33}, {512}}) {
        const auto again = render(split);
        for (size_t ch = 0; ch < 4; ++ch)
            EXPECT_EQ(0, std::memcmp(first[ch].data(), again[ch].data(), kFrames * sizeof(float)))
                << "channel " << ch << " with blocks of " << split[0];
    }
}

TEST(TapNetworkSimd, ParkedOnACleanBufferChangesNothingThatFollows)
{
    // A layout configured while parked and left parked for a while, then
    // faded in, against one configured and run all along at zero gains: the
    // parked one writes exact zeros, and from the fade-in on both give the
    // same output bit for bit.
    const Layout before = randomLayout(64, 30011, 5);
    struct Case {
        const char* name;
        Layout layout;
    };
    const Case cases[] = {{"far apart", randomLayout(128, 1083809, 6)},
                          {"many short gaps", randomLayout(128, 4099, 7)},
                          {"small network", randomLayout(2, 1009, 8)}};
    constexpr int kBlock = 64, kParkedBlocks = 5, kBlocks = 60;
    const auto inL = noise(kBlock * kBlocks, 41), inR = noise(kBlock * kBlocks, 42);
    std::vector<SimdLevel> levels = levelsHere();
    for (const Case& c : cases) {
        for (int variant = -1; variant < static_cast<int>(levels.size()); ++variant) {
            const std::string what =
                std::string(c.name) +
                (variant < 0 ? " plain" : std::string(" ") + nameOf(levels[static_cast<size_t>(variant)]));
            auto make = [&]() -> std::unique_ptr<TapNetwork> {
                if (variant < 0)
                    return std::make_unique<TapNetwork>();
                return std::make_unique<TapNetworkSimd>(levels[static_cast<size_t>(variant)]);
            };
            std::array<std::vector<float>, 4> outs[2];
            for (int parked = 0; parked < 2; ++parked) {
                auto net = make();
                // An old tail in the buffer, then silenced and replaced.
                apply(*net, before);
                std::vector<float> scratch(4 * kBlock);
                for (int b = 0; b < 20; ++b)
                    net->process(kBlock, inL.data(), inR.data(), scratch.data(), scratch.data() + kBlock,
                                 scratch.data() + 2 * kBlock, scratch.data() + 3 * kBlock);
                net->setGains(0.0f, 0.0f, 0);
                net->setParked(parked != 0);
                const Layout& l = c.layout;
                net->configure(l.numTaps, l.bufferLength, l.positions.data(), l.outA.data(), l.outB.data());
                net->clear();
                for (auto& ch : outs[parked])
                    ch.assign(static_cast<size_t>(kBlock * kBlocks), 1.0f);
                for (int b = 0; b < kBlocks; ++b) {
                    if (b == kParkedBlocks) {
                        net->setCoefficients(l.gain1.data(), l.zero1.data(), l.pole1.data(), l.gain2.data(),
                                             l.zero2.data(), l.pole2.data(), 0);
                        net->setParked(false);
                        net->setGains(0.7f, 1.0f, 300);
                    }
                    const size_t at = static_cast<size_t>(b * kBlock);
                    auto& o = outs[parked];
                    net->process(kBlock, inL.data() + at, inR.data() + at, o[0].data() + at, o[1].data() + at,
                                 o[2].data() + at, o[3].data() + at);
                }
            }
            for (size_t ch = 0; ch < 4; ++ch) {
                const auto& a = outs[0][ch];
                const auto& b = outs[1][ch];
                for (size_t i = 0; i < static_cast<size_t>(kBlock * kParkedBlocks); ++i) {
                    ASSERT_EQ(std::signbit(b[i]), false) << what << " channel " << ch << " sample " << i;
                    ASSERT_EQ(b[i], 0.0f) << what << " channel " << ch << " sample " << i;
                }
                EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0)
                    << what << ": channel " << ch << " differs";
            }
        }
    }
}

TEST(TapNetworkSimd, LevelsAreChosenFromTheProcessorsBitsAndAForcedNameWhereTheyAllowIt)
{
    // CPUID leaf 1 ECX: FMA bit 12, OSXSAVE 27, AVX 28; leaf 7 EBX: AVX2
    // bit 5, AVX-512F 16; XCR0: SSE and 256-bit state 0x6, with the opmask
    // and 512-bit state 0xe6.
    constexpr uint32_t kAvx = (1u << 27) | (1u << 28), kFma = 1u << 12;
    constexpr uint32_t kAvx2 = 1u << 5, kAvx512 = 1u << 16;
    struct Case {
        const char* name;
        CpuFeatures bits;
        const char* forced;
        SimdLevel chosen;
        bool fma;
    };
    const Case cases[] = {
        {"nothing reported", {0, 0, 0}, nullptr, SimdLevel::Sse2, false},
        {"AVX2, system saves no wide registers", {kAvx | kFma, kAvx2, 0x3}, nullptr, SimdLevel::Sse2, false},
        {"AVX2 without OSXSAVE", {1u << 28, kAvx2, 0x7}, nullptr, SimdLevel::Sse2, false},
        {"AVX without AVX2", {kAvx | kFma, 0, 0x7}, nullptr, SimdLevel::Sse2, false},
        {"AVX2 without FMA", {kAvx, kAvx2, 0x7}, nullptr, SimdLevel::Avx2, false},
        {"AVX2 and FMA", {kAvx | kFma, kAvx2, 0x7}, nullptr, SimdLevel::Avx2, true},
        {"AVX-512F, system saves 256 bits only", {kAvx | kFma, kAvx2 | kAvx512, 0x7}, nullptr, SimdLevel::Avx2, true},
        {"AVX-512F, no opmask state", {kAvx | kFma, kAvx2 | kAvx512, 0xc7}, nullptr, SimdLevel::Avx2, true},
        {"AVX-512F", {kAvx | kFma, kAvx2 | kAvx512, 0xe7}, nullptr, SimdLevel::Avx512, true},
        {"forced SSE2", {kAvx | kFma, kAvx2 | kAvx512, 0xe7}, "sse2", SimdLevel::Sse2, true},
        {"forced AVX2", {kAvx | kFma, kAvx2 | kAvx512, 0xe7}, "avx2", SimdLevel::Avx2, true},
        {"forced AVX-512", {kAvx | kFma, kAvx2 | kAvx512, 0xe7}, "avx512", SimdLevel::Avx512, true},
        {"forced AVX-512 the processor lacks", {kAvx | kFma, kAvx2, 0x7}, "avx512", SimdLevel::Avx2, true},
        {"forced AVX2 the system lacks", {kAvx | kFma, kAvx2, 0x3}, "avx2", SimdLevel::Sse2, false},
        {"unknown name", {kAvx | kFma, kAvx2 | kAvx512, 0xe7}, "avx1024", SimdLevel::Avx512, true},
        {"empty name", {kAvx | kFma, kAvx2, 0x7}, "", SimdLevel::Avx2, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TapNetworkSimd::chooseSimdLevel(c.bits, c.forced), c.chosen) << c.name;
        EXPECT_EQ(c.bits.supports(SimdLevel::Avx2Fma), c.fma) << c.name;
        EXPECT_TRUE(c.bits.supports(SimdLevel::Sse2)) << c.name;
    }
}

TEST(TapNetworkSimd, ProcessorBitsAgreeWithTheCompilersOwnDetection)
{
    // Whatever machine runs this (an emulator without AVX2 included), the
    // bits read here must say what the compiler's runtime says.
    __builtin_cpu_init();
    const CpuFeatures here = CpuFeatures::ofThisProcessor();
    EXPECT_EQ(here.supports(SimdLevel::Avx2), __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(here.supports(SimdLevel::Avx2Fma), __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
    EXPECT_EQ(here.supports(SimdLevel::Avx512), __builtin_cpu_supports("avx512f") != 0);
    const SimdLevel chosen = TapNetworkSimd::chooseSimdLevel(here, nullptr);
    EXPECT_TRUE(TapNetworkSimd::levelAvailable(chosen));
    std::printf("this processor runs the %s level\n", nameOf(chosen));
}

TEST(TapNetworkSimd, SixteenLaneLevelGivesTapNetworksOutputAtEveryBlockCut)
{
    if (!TapNetworkSimd::levelAvailable(SimdLevel::Avx512))
        GTEST_SKIP() << "this processor or system has no AVX-512: the sixteen-lane level is not checked here";
    // Full groups, a group with empty lanes, and short gaps among them;
    // calls shorter than a span of sixteen, and ones that cut spans.
    struct Case {
        int numTaps, bufferLength;
    };
    const Case cases[] = {{128, 1083809}, {116, 67723}, {128, 4099}, {42, 20011}};
    const std::vector<std::vector<int>> splits = {{64}, {1}, {3, 16, 17}, {31, 65, 100}};
    for (const Case& c : cases) {
        const Layout l = randomLayout(c.numTaps, c.bufferLength, static_cast<unsigned>(c.numTaps));
        const Layout target = randomLayout(c.numTaps, c.bufferLength, 9);
        auto probe = std::make_unique<TapNetworkSimd>(SimdLevel::Avx512);
        apply(*probe, l);
        EXPECT_EQ(TapNetworkTestAccess::laneCount(*probe), 16);
        for (const auto& split : splits) {
            std::string what = "N " + std::to_string(c.numTaps) + " L " + std::to_string(c.bufferLength) + " blocks";
            for (int n : split)
                what += " " + std::to_string(n);
            expectIdentical(runBoth(l, target, SimdLevel::Avx512, split, 6000), what);
        }
    }
}
