/*
 * Checks what a reverb network is told when its controls move, by handing the controllers a
 * recorder in place of a real network and comparing the logged calls, tap layouts and filter
 * values. The plain controller rebuilds at once; the fading one spreads the work over tick()
 * calls, either silencing the old layout first or, given a spare network, letting it ring out
 * beside the new one. Tests empty the log with takeCalls() before the step they watch. Expected
 * filter values are recomputed from the decay formula, or taken from a second controller that was
 * set up directly. One test runs real networks to compare their audio.
 */
#include "engine/NetworkController.h"

#include "engine/DecayFilters.h"
#include "engine/TapNetworkSimd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records what the controller asks of its network.
class RecordingNetwork : public ReverbNetwork {
public:
    // The arrays are copied, so a test can inspect them after the controller has reused its own
    // storage. The tap count stored here also sets how much setCoefficients reads, so a configure
    // has to come before the coefficients of its layout.
    void configure(int n, int length, const int* p, const float* a, const float* b) override
    {
        calls.push_back("configure");
        numTaps = n;
        bufferLength = length;
        positions.assign(p, p + n);
        outA.assign(a, a + n);
        outB.assign(b, b + n);
    }
    // The six arrays come without a length; numTaps from the latest configure is used. The log
    // keeps only the ramp length, which is enough to tell an instant change (0) from a glide,
    // while the values stay in the fields for separate checks.
    void setCoefficients(const float* g1, const float* z1, const float* p1, const float* g2, const float* z2,
                         const float* p2, int ramp) override
    {
        calls.push_back("setCoefficients " + std::to_string(ramp));
        gain1.assign(g1, g1 + numTaps);
        zero1.assign(z1, z1 + numTaps);
        pole1.assign(p1, p1 + numTaps);
        gain2.assign(g2, g2 + numTaps);
        zero2.assign(z2, z2 + numTaps);
        pole2.assign(p2, p2 + numTaps);
        coefRamp = ramp;
    }
    void setGains(float in, float out, int ramp) override
    {
        calls.push_back("setGains " + std::to_string(ramp));
        inputGain = in;
        outputGain = out;
        gainRamp = ramp;
    }
    void setDiffusion(float c) override
    {
        calls.push_back("setDiffusion");
        diffusion = c;
    }
    void process(int, const float*, const float*, float*, float*, float*, float*) override {}
    void skip(int) override {}
    void clear() override { calls.push_back("clear"); }
    // Only the amount is added up, not the place, and nothing enters the call log. Tests can
    // therefore check how much was cleared without their call lists depending on how the clearing
    // was split into spans.
    void clearSpan(int, int count) override { clearedSamples += count; }
    // Not among the calls: parking is a hint the call lists need not show.
    void setParked(bool p) override
    {
        parked = p;
        // Freezes the clearing total at the moment the network is allowed to run again, so a test
        // can ask what was clean by then. While parked it reads -1, which no real total can equal.
        clearedWhenUnparked = p ? -1 : clearedSamples;
    }

    void placeBuffer(int offset) override { bufferOffset = offset; }
    int getBufferOffset() const override { return bufferOffset; }

    // Hands over the log and leaves it empty, so each expectation sees only the calls made since
    // the previous one.
    std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }

    int bufferOffset = 0;

    std::vector<std::string> calls;
    int numTaps = 0, bufferLength = 0;
    std::vector<int> positions;
    std::vector<float> outA, outB, gain1, zero1, pole1, gain2, zero2, pole2;
    long long clearedSamples = 0;
    bool parked = false;
    long long clearedWhenUnparked = 0;
    int coefRamp = -1, gainRamp = -1;
    float inputGain = -1.0f, outputGain = -1.0f, diffusion = 0.0f;
};

// Forward distance from tap i to the tap just ahead of it, and that tap.
struct Feeder {
    int tap;
    int distance;
};

Feeder feederOf(const RecordingNetwork& net, int i)
{
    // Starts from the tap itself at a full lap, the answer when no other tap exists. With two or
    // more distinct taps another one is nearer and replaces it.
    Feeder best{i, net.bufferLength};
    for (int j = 0; j < net.numTaps; ++j) {
        int d = net.positions[static_cast<size_t>(j)] - net.positions[static_cast<size_t>(i)];
        // The buffer is a ring, so a tap at or behind this one is reached by wrapping. With taps
        // at 0 and 69 in a length of 89, the way from 0 to 69 is 69, and from 69 to 0 it is -69 +
        // 89 = 20.
        if (d <= 0)
            d += net.bufferLength;
        if (d < best.distance)
            best = {j, d};
    }
    return best;
}

// A rebuild: new layout, silenced, filters at once, a 20 ms fade-in, empty buffer.
std::vector<std::string> rebuildCalls(int fadeInSamples = 882)
{
    // The default of 882 samples is 20 ms at 44100 Hz; a test at 48000 Hz has to pass 960. The
    // gains appear twice: first silence at once, then the ramp up once the new filters are in
    // place.
    return {"configure", "setGains 0", "setCoefficients 0", "setGains " + std::to_string(fadeInSamples), "clear"};
}
const std::vector<std::string> kRebuildCalls = rebuildCalls();

// A layout that takes over during processing, over several ticks: silenced
// exactly, configured, filtered (a share of the taps per tick) and faded in;
// the buffer is cleared ahead of the taps over the following ticks instead of
// at once.
std::vector<std::string> takeOverCalls(int fadeInSamples = 882)
{
    return {"setGains 0", "configure", "setCoefficients 0", "setGains " + std::to_string(fadeInSamples)};
}
const std::vector<std::string> kTakeOverCalls = takeOverCalls();

// The ticks after the one that completes a fade-out: the layout, the
// configuration and one per share of the filter design.
void finishTakeOver(FadingNetworkController& controller)
{
    // Allows kDesignShares + 2 ticks, one for the layout, one for the configuration and one per
    // share. The bound turns a take-over that never ends into a failed expectation instead of a
    // hang.
    for (int ticks = 0; controller.isTakingOver() && ticks <= FadingNetworkController::kDesignShares + 1; ++ticks)
        controller.tick(64);
    EXPECT_FALSE(controller.isTakingOver());
}

} // namespace

// Compares the state words after seeding as well as the first draws, so a failure tells whether
// the seeding or the step of the generator has changed.
TEST(LayoutRandom, SeedAndFirstDrawsMatchReferenceIntegers)
{
    LayoutRandom r;
    r.seed(1000);
    EXPECT_EQ(r.x, 0x32679E34u);
    EXPECT_EQ(r.y, 0x3677E590u);
    EXPECT_EQ(r.z, 0xA79D986Fu);
    EXPECT_EQ(r.w, 0xF20ADD78u);
    for (uint32_t expected : {10526015u, 3360982771u, 2772711768u, 809077981u})
        EXPECT_EQ(r.next(), expected);
}

TEST(LayoutRandom, ExclusiveDrawStaysBelowOneAtTheLargestInteger)
{
    // With x = 0 this state makes next() return 0xFFFFFFFF.
    LayoutRandom r;
    r.x = 0;
    r.w = 0xFFFFF800u;
    // next() advances the state, so the precondition is checked on a copy and the draw under test
    // still starts from the prepared state.
    LayoutRandom copy = r;
    ASSERT_EQ(copy.next(), 0xFFFFFFFFu);
    const double u = r.uniformExclusive();
    EXPECT_LT(u, 1.0);
    // The product is used as an index below 4718592. A draw that rounded up to 1.0 would give
    // 4718592 itself, one past the last valid position.
    EXPECT_LT(static_cast<int>(u * 4718592.0), 4718592);
    copy = LayoutRandom{};
    copy.w = 0xFFFFF800u;
    // The inclusive variant may reach 1.0 exactly, so it must not be scaled into an index in the
    // same way.
    EXPECT_EQ(copy.uniformInclusive(), 1.0);
}

TEST(IsPrime, CountsSmallNumbersAsPrimeAndFindsFactors)
{
    // 0 and 1 count as prime here, which a caller has to keep in mind. 89, 1061, 38431, 1083809
    // and 2359303 are buffer lengths that the layout tests below expect; 4718592 is the full
    // buffer and not prime.
    const std::pair<int, bool> cases[] = {{0, true},       {1, true},       {2, true},      {3, true},
                                          {4, false},      {9, false},      {25, false},    {89, true},
                                          {1061, true},    {38431, true},   {38429, false}, {1083809, true},
                                          {2359303, true}, {4718592, false}};
    for (auto [n, prime] : cases)
        EXPECT_EQ(isPrime(n), prime) << n;
}

TEST(IsPrime, AgreesWithTrialDivisionOverTheLengthsALayoutSearches)
{
    // The divisor is a long long because its square passes the int range for the largest inputs:
    // 46341 squared is 2147488281, above 2147483647. For 0 and 1 the loop never runs and the
    // result is true, the same rule isPrime follows.
    const auto byDivision = [](int n) {
        for (long long d = 2; d * d <= n; ++d) {
            if (n % d == 0)
                return false;
        }
        return true;
    };
    // Every small number, the lengths around the largest layouts, and the
    // numbers that fool a test to one base or two (strong pseudoprimes to
    // base 2, to 2 and 3, to 2, 3 and 5, and Carmichael numbers).
    std::vector<int> numbers;
    for (int n = 0; n < 70000; ++n)
        numbers.push_back(n);
    for (int n = 1080000; n < 1090000; ++n)
        numbers.push_back(n);
    for (int n = 4700000; n < 4718593; ++n)
        numbers.push_back(n);
    for (int n : {2047, 3277, 4033, 4681, 8321, 1373653, 25326001, 2147483647, 2147483645, 561, 1105, 1729, 2465, 6601,
                  41041, 825265, 321197185, 1050535501})
        numbers.push_back(n);
    int disagreements = 0;
    for (int n : numbers) {
        // The count goes up only on a disagreement, and only the first nine are printed, so a
        // broken isPrime does not flood the output with tens of thousands of lines.
        if (isPrime(n) != byDivision(n) && ++disagreements < 10)
            ADD_FAILURE() << n;
    }
    EXPECT_EQ(disagreements, 0);
}

// Whether a moving control still asks for the layout in force is answered
// without a prime search when the search would start further below the
// length than this gap: a sieve over the whole buffer proves the gap.
TEST(IsPrime, NoTwoConsecutivePrimesBelowTheBufferLieFurtherApartThanTheGapAssumed)
{
    // One element more than the buffer length, so that the length itself is a valid index in the
    // loops below.
    std::vector<bool> composite(static_cast<size_t>(kMaxBufferFloats) + 1, false);
    for (int p = 2; p * p <= kMaxBufferFloats; ++p) {
        if (!composite[static_cast<size_t>(p)]) {
            // Crossing out can start at p * p, because a smaller multiple of p has a smaller prime
            // factor and was marked on that factor's turn.
            for (int m = p * p; m <= kMaxBufferFloats; m += p)
                composite[static_cast<size_t>(m)] = true;
        }
    }
    int last = 2, widest = 0, widestAt = 0;
    for (int n = 3; n <= kMaxBufferFloats; ++n) {
        if (!composite[static_cast<size_t>(n)]) {
            // The gap is the difference between neighbouring primes, so 89 followed by 97 counts
            // as 8. widestAt keeps the lower prime of the widest pair for the failure message.
            if (n - last > widest) {
                widest = n - last;
                widestAt = last;
            }
            last = n;
        }
    }
    EXPECT_LE(widest, kMaxPrimeGapInBuffer) << "after " << widestAt;
}

// The layout has to exist as soon as the constructor returns, without any setter being called. The
// exact positions pin the layout of the initial seed, so a changed order of random draws fails
// here even if the resulting layout is still a valid one.
TEST(NetworkController, ConstructorLaysOutTwoTapsAtOnce)
{
    RecordingNetwork net;
    NetworkController controller(44100.0f, &net);
    EXPECT_EQ(net.calls, kRebuildCalls);
    EXPECT_EQ(net.numTaps, 2);
    EXPECT_EQ(net.bufferLength, 89);
    EXPECT_EQ(net.positions, (std::vector<int>{0, 69}));
    EXPECT_EQ(controller.getEfficiency(), 1);
    EXPECT_EQ(controller.getTime(), 1500.0f);
    EXPECT_EQ(controller.getSeed(), 1000);
}

TEST(NetworkController, BufferLengthIsTheNextPrimeUpToTheNetworkCapacity)
{
    struct Case {
        int count;
        float roomMs, rate;
        int length;
    };
    // The wanted length is pairs x room time in samples x 2, taken up to the next prime: 8 x 2400
    // x 2 = 38400 becomes 38431. At 192000 Hz the product is exactly 4718592, the capacity, which
    // is used although it is even. The last case asks for less than one sample and still gets 2,
    // enough for two distinct positions.
    const Case cases[] = {{1, 12.0f, 44100.0f, 1061},       {8, 50.0f, 48000.0f, 38431},
                          {64, 192.0f, 44100.0f, 1083809},  {64, 192.0f, 96000.0f, 2359303},
                          {64, 192.0f, 192000.0f, 4718592}, {1, 0.01f, 44100.0f, 2}};
    for (const Case& c : cases) {
        RecordingNetwork net;
        NetworkController controller(c.rate, &net);
        controller.setEfficiency(c.count);
        controller.setRoomSize(c.roomMs);
        EXPECT_EQ(net.bufferLength, c.length) << c.count << " x " << c.roomMs << " ms at " << c.rate;
        EXPECT_EQ(net.numTaps, 2 * c.count);
    }
}

TEST(NetworkController, TapsAreDistinctAndEachReadsTheTapAheadOfIt)
{
    for (int count : {1, 2, 7, 64}) {
        for (int seed : {0, 1000, -5, 123456}) {
            RecordingNetwork net;
            NetworkController controller(44100.0f, &net);
            controller.setEfficiency(count);
            controller.setRoomSize(12.0f);
            controller.setSeed(seed);
            const int n = net.numTaps;
            ASSERT_EQ(n, 2 * count);
            const std::set<int> distinct(net.positions.begin(), net.positions.end());
            EXPECT_EQ(static_cast<int>(distinct.size()), n);
            EXPECT_GE(*distinct.begin(), 0);
            EXPECT_LT(*distinct.rbegin(), net.bufferLength);

            // The expected weight is shared by all taps of a layout and grows with the square root
            // of the buffer length per pair. For one pair and a length of 1061 it is 4 x sqrt(1061
            // / 44100), about 0.62.
            const float weight = 4.0f * std::sqrt(static_cast<float>(net.bufferLength) / (count * 44100.0f));
            const float maxAngle = static_cast<float>(std::numbers::pi / 16.0) + 1e-6f;
            for (int i = 0; i < n; ++i) {
                const Feeder f = feederOf(net, i);
                ASSERT_NE(f.tap, i);
                // The read goes to A when a left tap feeds it, to B for a right
                // one, turned by at most pi/16.
                const float a = net.outA[static_cast<size_t>(i)], b = net.outB[static_cast<size_t>(i)];
                // The two outputs are one weight turned by an angle, so their hypotenuse gives the
                // weight whatever the angle is.
                EXPECT_NEAR(std::hypot(a, b), weight, 1e-5f * weight);
                // Even taps are the left ones. A left read starts as (w, 0) and turns to (w cos, w
                // sin); a right read starts as (0, w) and turns to (-w sin, w cos). Each formula
                // recovers the angle from its own form, so one limit serves both.
                const float angle = f.tap % 2 == 0 ? std::atan2(b, a) : std::atan2(-a, b);
                EXPECT_LE(std::fabs(angle), maxAngle) << "tap " << i << " seed " << seed;

                // Every tap inverts what it writes, through its second shelf.
                const size_t j = static_cast<size_t>(f.tap);
                EXPECT_GT(net.gain1[j], 0.0f);
                EXPECT_LT(net.gain2[j], 0.0f);
            }
        }
    }
}

TEST(NetworkController, FlatMultipliersGiveEachFeederTheTimeGainForItsDistance)
{
    RecordingNetwork net;
    NetworkController controller(48000.0f, &net);
    controller.setLowTimeMult(1.0f);
    controller.setHighTimeMult(1.0f);
    controller.setTime(900.0f);
    controller.setEfficiency(12);
    controller.setRoomSize(30.0f);
    // The inverse of the decay time in samples, here 1 / 43200. Raising 0.001 to d x k gives the
    // gain that loses 60 dB over that time: a pass of 4320 samples keeps 0.001^0.1, about 0.50.
    const double k = 1000.0 / (900.0 * 48000.0);
    for (int i = 0; i < net.numTaps; ++i) {
        const Feeder f = feederOf(net, i);
        const size_t j = static_cast<size_t>(f.tap);
        // A pass lasts one sample longer than the distance between the taps. The factor sqrt(0.5)
        // makes up for the pair mixing, which gains sqrt(2), and the outer root splits the result
        // evenly over the tap's two shelves.
        const double tapGain = std::sqrt(std::sqrt(0.5) * std::pow(0.001, (f.distance + 1) * k));
        EXPECT_NEAR(net.gain1[j], tapGain, 1e-6) << "tap " << j;
        EXPECT_NEAR(net.gain2[j], -tapGain, 1e-6) << "tap " << j;
        // A zero at the negative of the pole cancels it, which leaves a plain gain at all
        // frequencies.
        EXPECT_FLOAT_EQ(net.zero1[j], -net.pole1[j]);
        EXPECT_FLOAT_EQ(net.zero2[j], -net.pole2[j]);
    }
}

// Gain of one pass through tap j's two shelves and the pair mixing at the
// normalised frequency f.
double passGain(const RecordingNetwork& net, size_t j, double f)
{
    const std::complex<double> zInv = std::polar(1.0, -2.0 * std::numbers::pi * f);
    auto shelf = [&](float gain, float zero, float pole) {
        return std::abs(static_cast<double>(gain) * (1.0 + static_cast<double>(zero) * zInv) /
                        (1.0 - static_cast<double>(pole) * zInv));
    };
    // The mixing factor sqrt(2) cancels the sqrt(0.5) built into the shelf gains. What remains is
    // the decay of one pass alone, directly comparable with 0.001^(d x k).
    return std::sqrt(2.0) * shelf(net.gain1[j], net.zero1[j], net.pole1[j]) *
           shelf(net.gain2[j], net.zero2[j], net.pole2[j]);
}

TEST(NetworkController, NoFrequencyOutlastsTheLongestBandWhenBothShelvesLift)
{
    // Both multipliers at 4 lift both ends; with the crossovers crossed,
    // together or far apart the two lifts overlap in between, where the loop
    // would otherwise ring longer than four times Time, or grow.
    struct Case {
        float lowHz, highHz;
    };
    for (const Case c : {Case{1000.0f, 500.0f}, Case{1000.0f, 1000.0f}, Case{100.0f, 5000.0f}}) {
        RecordingNetwork net;
        NetworkController controller(44100.0f, &net);
        controller.setTime(100.0f);
        controller.setLowTimeMult(4.0f);
        controller.setHighTimeMult(4.0f);
        controller.setLowXOverFreq(c.lowHz);
        controller.setHighXOverFreq(c.highHz);
        controller.setRoomSize(192.0f);
        controller.setEfficiency(64);
        const double k = 1000.0 / (100.0 * 44100.0);
        for (int i = 0; i < net.numTaps; ++i) {
            const Feeder f = feederOf(net, i);
            const size_t j = static_cast<size_t>(f.tap);
            // A multiplier of 4 means four times the decay time, so the exponent is divided by 4.
            // With Time at 100 ms the longest band may last 400 ms, or 17640 samples.
            const double longest = std::pow(0.001, (f.distance + 1) * k / 4.0);
            double peak = 0.0;
            // Steps of 2 % give about 350 points from 20 Hz to 20 kHz. The true peak can fall
            // between two points, which is why the lower bound below allows 1 % while the upper
            // one allows only rounding.
            for (double hz = 20.0; hz <= 20000.0; hz *= 1.02)
                peak = std::max(peak, passGain(net, j, hz / 44100.0));
            EXPECT_LE(peak, longest * 1.0001) << c.lowHz << " / " << c.highHz << " Hz, tap " << j;
            // Where the lifts meet between the crossovers the peak lies there:
            // the tap is turned down as far as needed and no further.
            if (c.lowHz >= c.highHz) {
                EXPECT_GE(peak, longest * 0.99) << c.lowHz << " / " << c.highHz << " Hz, tap " << j;
            }
        }
    }
}

TEST(NetworkController, OneLiftingShelfKeepsItsDesignEvenWithCrossedCrossovers)
{
    RecordingNetwork net;
    NetworkController controller(44100.0f, &net);
    controller.setTime(100.0f);
    controller.setLowTimeMult(4.0f);
    controller.setHighTimeMult(0.5f);
    controller.setLowXOverFreq(1000.0f);
    controller.setHighXOverFreq(500.0f);
    controller.setEfficiency(8);
    controller.setRoomSize(100.0f);
    const double k = 1000.0 / (100.0 * 44100.0);
    // Each exponent has k subtracted, because tapGain already carries the middle band's decay and
    // the shelf adds only the difference. At the crossover the multiplier is the square root of
    // the band's own: sqrt(4) = 2 for the low shelf and sqrt(0.5) for the high one. A negative
    // exponent on 0.001 is a lift.
    const double lowExp = k / 4.0 - k, lowMidExp = k / 2.0 - k;
    const double highMidExp = k / std::sqrt(0.5) - k, highExp = k / 0.5 - k;
    for (int i = 0; i < net.numTaps; ++i) {
        const Feeder f = feederOf(net, i);
        const size_t j = static_cast<size_t>(f.tap);
        const double d = f.distance + 1;
        const double tapGain = std::sqrt(std::sqrt(0.5) * std::pow(0.001, d * k));
        const FirstOrderCoefs low = designDecayShelf(lowExp, 1000.0 / 44100.0, lowMidExp, 0.0, d);
        const FirstOrderCoefs high = designDecayShelf(0.0, 500.0 / 44100.0, highMidExp, highExp, d);
        // Compared for exact equality: only the low shelf lifts and the high one cuts, so no
        // correction may be applied to the gains, not even a factor that is nearly 1.
        EXPECT_EQ(net.gain1[j], static_cast<float>(low.b0 * tapGain)) << "tap " << j;
        EXPECT_EQ(net.gain2[j], -static_cast<float>(high.b0 * tapGain)) << "tap " << j;
    }
}

TEST(NetworkController, EfficiencyIsClampedAndAnUnchangedCountDoesNotRebuild)
{
    RecordingNetwork net;
    NetworkController controller(44100.0f, &net);
    net.takeCalls();
    // The clamped value, not the requested one, is compared with the count in force. Otherwise 0
    // here, and 1000 after 65 below, would each throw the tail away for a layout that stays the
    // same.
    controller.setEfficiency(0);
    EXPECT_EQ(controller.getEfficiency(), 1);
    EXPECT_TRUE(net.takeCalls().empty()) << "0 is 1, the count in force";
    controller.setEfficiency(65);
    EXPECT_EQ(controller.getEfficiency(), 64);
    EXPECT_EQ(net.numTaps, 128);
    EXPECT_EQ(net.takeCalls(), kRebuildCalls);
    controller.setEfficiency(1000);
    EXPECT_TRUE(net.takeCalls().empty());
}

TEST(NetworkController, UnchangedStructuralValuesKeepTheTail)
{
    RecordingNetwork net;
    NetworkController controller(44100.0f, &net);
    controller.setRoomSize(40.0f);
    controller.setSeed(7);
    controller.setEfficiency(4);
    net.takeCalls();
    controller.setRoomSize(40.0f);
    controller.setSeed(7);
    controller.setEfficiency(4);
    // These three equal the values in force since construction, so the decay controls too must
    // stay silent when nothing changes.
    controller.setTime(1500.0f);
    controller.setLowXOverFreq(60.0f);
    controller.setHighTimeMult(0.5f);
    EXPECT_TRUE(net.takeCalls().empty());
}

TEST(NetworkController, DecayChangesRampWithoutTouchingTheTail)
{
    RecordingNetwork net;
    NetworkController controller(44100.0f, &net);
    net.takeCalls();
    controller.setTime(2000.0f);
    // Time enters both the filters and the input gain, hence two calls. The four controls in the
    // loop below change only the filters and must leave the gains alone.
    EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"setCoefficients 882", "setGains 882"}));
    // The same number serves as a frequency and as a multiplier; it only has to differ from each
    // value in force, since an unchanged value sends nothing.
    for (auto set : {&NetworkController::setLowXOverFreq, &NetworkController::setLowTimeMult,
                     &NetworkController::setHighXOverFreq, &NetworkController::setHighTimeMult}) {
        (controller.*set)(0.75f);
        EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"setCoefficients 882"}));
    }
    EXPECT_EQ(controller.getLowXOverFreq(), 0.75f);
    EXPECT_EQ(controller.getHighTimeMult(), 0.75f);
}

TEST(NetworkController, InputGainFallsWithTapPairsAndTime)
{
    RecordingNetwork net;
    NetworkController controller(44100.0f, &net);
    // One pair at the initial 1500 ms: sqrt(1 / 1.5), about 0.816.
    EXPECT_NEAR(net.inputGain, std::sqrt(1000.0 / 1500.0), 1e-6);
    controller.setEfficiency(8);
    controller.setTime(2000.0f);
    // 1 / sqrt(8 pairs) x 1 / sqrt(2 s)
    EXPECT_NEAR(net.inputGain, 0.25f, 1e-6f);
    EXPECT_EQ(net.outputGain, 1.0f);
    EXPECT_EQ(net.gainRamp, 882);
}

TEST(NetworkController, HoldMakesEveryLoopFlatAndLosslessAndStopsInput)
{
    RecordingNetwork net;
    NetworkController controller(44100.0f, &net);
    controller.setEfficiency(5);
    net.takeCalls();
    controller.setHold(true);
    EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"setCoefficients 882", "setGains 882"}));
    EXPECT_EQ(net.inputGain, 0.0f);
    for (int i = 0; i < net.numTaps; ++i) {
        const size_t t = static_cast<size_t>(i);
        // 0.840896 is the fourth root of 0.5. The two shelves multiply to sqrt(0.5), and the pair
        // mixing brings that back to exactly 1, so a pass neither loses nor adds energy. Zeros and
        // poles at 0 keep this the same at all frequencies.
        EXPECT_NEAR(net.gain1[t], 0.840896f, 1e-6f);
        EXPECT_NEAR(net.gain2[t], -0.840896f, 1e-6f);
        EXPECT_EQ(net.zero1[t], 0.0f);
        EXPECT_EQ(net.pole1[t], 0.0f);
        EXPECT_EQ(net.zero2[t], 0.0f);
        EXPECT_EQ(net.pole2[t], 0.0f);
    }

    // Decay changes wait, and the tail is not cleared.
    controller.setTime(5000.0f);
    controller.setLowTimeMult(2.0f);
    controller.clearTail();
    EXPECT_TRUE(net.takeCalls().empty());

    controller.setHold(false);
    EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"setCoefficients 882", "setGains 882"}));
    // The Time set during hold takes effect on release, in the same single ramp. With five pairs
    // and 5 s the gain is sqrt(1 / 5) x sqrt(1 / 5) = 0.2.
    EXPECT_NEAR(net.inputGain, std::sqrt(1.0 / 5.0) * std::sqrt(1000.0 / 5000.0), 1e-6);
    // Hold had set the poles to 0, so a pole above 0 shows that the decay shelves are back.
    EXPECT_GT(net.pole1[0], 0.0f);
    controller.clearTail();
    EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"clear"}));
}

TEST(NetworkController, HighCrossoverAboveLimitActsAsPointFourNineOfTheRate)
{
    RecordingNetwork atLimit, above;
    NetworkController a(44100.0f, &atLimit), b(44100.0f, &above);
    // The limit is 0.49 x 44100 = 21609 Hz. One controller gets the limit itself for the high
    // crossover and a value above it for the low one, the other the reverse, so both clamps are
    // covered and must give bit-identical filters.
    a.setHighXOverFreq(0.49f * 44100.0f);
    b.setHighXOverFreq(22000.0f);
    a.setLowXOverFreq(30000.0f);
    b.setLowXOverFreq(0.49f * 44100.0f);
    EXPECT_EQ(atLimit.gain1, above.gain1);
    EXPECT_EQ(atLimit.pole1, above.pole1);
    EXPECT_EQ(atLimit.gain2, above.gain2);
    EXPECT_EQ(atLimit.pole2, above.pole2);
    EXPECT_EQ(atLimit.zero2, above.zero2);
}

TEST(NetworkController, DiffusionFrequencyBecomesAllPassCoefficient)
{
    struct Case {
        float hz, rate, coefficient;
    };
    // The values follow (1 - t) / (1 + t) with t = tan(pi x hz / rate). A quarter of the rate
    // gives t = 1 and so 0; lower frequencies give positive coefficients and higher ones negative.
    const Case cases[] = {{10.0f, 44100.0f, 0.998576f},
                          {20000.0f, 44100.0f, -0.743550f},
                          {44100.0f * 0.25f, 44100.0f, 0.0f},
                          {30000.0f, 44100.0f, -0.939062f}, // taken as 0.49 x the rate
                          {20000.0f, 96000.0f, 0.131653f}};
    for (const Case& c : cases) {
        RecordingNetwork net;
        NetworkController controller(c.rate, &net);
        controller.setDiffusion(c.hz);
        EXPECT_NEAR(net.diffusion, c.coefficient, 2e-6f) << c.hz << " Hz at " << c.rate;
        EXPECT_EQ(controller.getDiffusion(), c.hz);
        net.takeCalls();
        controller.setDiffusion(c.hz);
        // Unlike the decay and layout controls, this one passes the value on even when it has not
        // changed.
        EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"setDiffusion"}));
    }
}

TEST(DecayShelf, GainsPerPassMatchTheBandTimes)
{
    // Time 1500 ms at 44100 Hz, multipliers 0.5, 1000 samples per pass.
    const double k = 1000.0 / (1500.0 * 44100.0);
    const double d = 1000.0;
    const double fl = 60.0 / 44100.0, fh = 6000.0 / 44100.0;
    // At multiplier 0.5 the low exponent is k / 0.5 - k = k, so 1000 samples give 0.001^(1000 /
    // 66150) = 0.900842. At the crossover it is about 0.414 k, which gives 0.957668. Those are the
    // gains expected below, relative to a middle band of 1.
    const double lowExp = k / 0.5 - k, midExp = k / std::sqrt(0.5) - k;
    auto magnitude = [](const FirstOrderCoefs& c, double f) {
        const std::complex<double> zInv = std::polar(1.0, -2.0 * std::numbers::pi * f);
        return std::abs(static_cast<double>(c.b0) * (1.0 + static_cast<double>(c.q) * zInv) /
                        (1.0 - static_cast<double>(c.p) * zInv));
    };
    // At 60 Hz the pole sits close to 1, so rounding it to float moves the
    // low end of the low shelf by a few parts in a million.
    const FirstOrderCoefs low = designDecayShelf(lowExp, fl, midExp, 0.0, d);
    EXPECT_NEAR(magnitude(low, 0.0), 0.900842, 1e-5);
    EXPECT_NEAR(magnitude(low, fl), 0.957668, 1e-5);
    EXPECT_NEAR(magnitude(low, 0.5), 1.0, 1e-6);
    // The mirror of the low shelf: exponent 0, a gain of 1, now sits at zero hertz and the band's
    // own exponent at half the rate.
    const FirstOrderCoefs high = designDecayShelf(0.0, fh, midExp, lowExp, d);
    EXPECT_NEAR(magnitude(high, 0.0), 1.0, 1e-6);
    EXPECT_NEAR(magnitude(high, fh), 0.957668, 1e-6);
    EXPECT_NEAR(magnitude(high, 0.5), 0.900842, 1e-6);
}

TEST(FadingNetworkController, LayoutChangeFadesOutThenRebuildsAfterTheCompletingSubBlock)
{
    RecordingNetwork net;
    FadingNetworkController controller(44100.0f, &net);
    net.takeCalls();
    controller.setRoomSize(50.0f);
    EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"setGains 882"}));
    EXPECT_EQ(net.inputGain, 0.0f);
    EXPECT_EQ(net.outputGain, 0.0f);
    EXPECT_EQ(net.bufferLength, 89) << "the old layout plays on during the fade";

    // 13 blocks leave 50 of the 882 samples. The next block of 64 overshoots the end, and the
    // countdown has to stop at 0 rather than go negative.
    for (int block = 0; block < 13; ++block)
        controller.tick(64); // 832 of 882 samples
    EXPECT_TRUE(net.takeCalls().empty());
    EXPECT_EQ(controller.getFadeCountdown(), 882 - 832);
    controller.tick(64);
    EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"setGains 0"}));
    EXPECT_EQ(controller.getFadeCountdown(), 0);
    EXPECT_EQ(net.bufferLength, 89) << "the layout is worked out first";
    controller.tick(64);
    EXPECT_TRUE(net.takeCalls().empty()) << "the layout is worked out in a tick of its own";
    controller.tick(64);
    EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"configure"}));
    EXPECT_EQ(net.bufferLength, 4421);
    EXPECT_TRUE(controller.isClearing());
    int designTicks = 0;
    while (controller.isTakingOver() && designTicks < 100) {
        controller.tick(64);
        ++designTicks;
        if (controller.isTakingOver()) {
            EXPECT_TRUE(net.takeCalls().empty()) << "the filters are designed before the network gets them";
        }
    }
    EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"setCoefficients 0", "setGains 882"}));
    EXPECT_LE(designTicks, FadingNetworkController::kDesignShares);
    // Two taps, 2 samples per tap and frame beyond the lead.
    int ticks = 0;
    // Two taps clear 2 x 2 x 64 = 256 samples per block, and 4421 / 256 is 17.3, which is where
    // the limit of 18 ticks comes from.
    while (controller.isClearing() && ticks < 100) {
        controller.tick(64);
        ++ticks;
    }
    EXPECT_TRUE(net.takeCalls().empty());
    EXPECT_FALSE(controller.isClearing());
    EXPECT_LE(ticks, 18);
    // Equality catches both a gap, which would let a remnant of the old tail through, and a
    // stretch that is cleared twice.
    EXPECT_EQ(net.clearedSamples, 4421) << "every sample of the new layout cleared once";
}

TEST(FadingNetworkController, DecayChangesDuringAFadeWaitForTheRebuild)
{
    RecordingNetwork net;
    FadingNetworkController controller(44100.0f, &net);
    controller.setSeed(3);
    net.takeCalls();
    controller.setTime(4000.0f);
    controller.setHighTimeMult(2.0f);
    EXPECT_TRUE(net.takeCalls().empty());
    // The flush drops the rest of the fade and builds at once. It therefore logs the plain rebuild
    // with its whole-buffer clear, not the spread take-over, and uses the Time that was set while
    // the fade was running.
    controller.flushPendingRebuild();
    EXPECT_EQ(net.takeCalls(), kRebuildCalls);
    EXPECT_NEAR(net.inputGain, std::sqrt(1000.0 / 4000.0), 1e-6);
    controller.flushPendingRebuild();
    EXPECT_TRUE(net.takeCalls().empty()) << "nothing left to flush";
}

TEST(FadingNetworkController, ChangesDuringAFadeLetItFinishAndBuildTheNewestValue)
{
    RecordingNetwork net;
    FadingNetworkController controller(48000.0f, &net);
    controller.setSeed(3);
    controller.tick(500);
    // 20 ms at 48000 Hz is 960 samples, so 500 frames leave 460. The ticks of 459 and 1 below
    // place the end of the fade on an exact frame.
    EXPECT_EQ(controller.getFadeCountdown(), 460);
    controller.setSeed(4);
    controller.setRoomSize(30.0f);
    EXPECT_EQ(controller.getFadeCountdown(), 460) << "a knob that keeps moving must not keep the reverb muted";
    net.takeCalls();
    controller.tick(459);
    EXPECT_TRUE(net.takeCalls().empty());
    controller.tick(1);
    finishTakeOver(controller);
    EXPECT_EQ(net.takeCalls(), takeOverCalls(960));

    // A second controller gets only the final values and builds at once. Equal positions show that
    // the intermediate seed 3 left no trace in the layout.
    RecordingNetwork direct;
    FadingNetworkController reference(48000.0f, &direct);
    reference.setSeed(4);
    reference.setRoomSize(30.0f);
    reference.flushPendingRebuild();
    EXPECT_EQ(net.positions, direct.positions) << "the layout of the newest values";
    EXPECT_EQ(net.bufferLength, direct.bufferLength);
}

TEST(FadingNetworkController, ChangeDuringAFadeInWaitsUntilTheLayoutIsIn)
{
    RecordingNetwork net;
    FadingNetworkController controller(44100.0f, &net);
    controller.setSeed(3);
    net.takeCalls();
    controller.tick(882);
    finishTakeOver(controller);
    ASSERT_EQ(net.takeCalls(), kTakeOverCalls);
    // Waiting for the fade-in and a stretch at full gain keeps a control that moves all the time
    // from pulling each new layout back to silence before it is heard. The wait is 882 + 1764 =
    // 2646 samples in total.
    controller.setSeed(4);
    EXPECT_EQ(controller.getFadeCountdown(), 0) << "the new layout is still fading in";
    // 20 ms of fade-in and 40 ms at full gain.
    controller.tick(2646 - 50);
    EXPECT_TRUE(net.takeCalls().empty());
    controller.tick(50);
    EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"setGains 882"})) << "now it fades out";
    EXPECT_EQ(controller.getFadeCountdown(), 882);
}

TEST(FadingNetworkController, AValueThatKeepsTheLayoutKeepsTheTail)
{
    RecordingNetwork net;
    FadingNetworkController controller(44100.0f, &net);
    controller.setEfficiency(16);
    controller.setRoomSize(50.0f);
    controller.flushPendingRebuild();
    controller.tick(2000);
    const int length = net.bufferLength;
    net.takeCalls();

    // 50.001 ms gives the same prime length, so the same layout.
    controller.setRoomSize(50.001f);
    EXPECT_EQ(controller.getFadeCountdown(), 0);
    EXPECT_TRUE(net.takeCalls().empty());

    // A fade-out begun for another value turns round when the value comes back.
    controller.setRoomSize(70.0f);
    controller.tick(300);
    ASSERT_EQ(controller.getFadeCountdown(), 882 - 300);
    controller.setRoomSize(50.0f);
    EXPECT_EQ(controller.getFadeCountdown(), 0);
    // The first entry is the start of the fade-out for 70 ms. The other two turn it round:
    // coefficients and gains ramp back from wherever the fade had got to, and the layout is not
    // configured again.
    EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"setGains 882", "setCoefficients 882", "setGains 882"}));
    EXPECT_GT(net.inputGain, 0.0f);
    EXPECT_EQ(net.outputGain, 1.0f);
    // Far more than the 582 frames that were left, so a rebuild still waiting would show up here.
    controller.tick(2000);
    EXPECT_EQ(net.bufferLength, length);
    EXPECT_TRUE(net.takeCalls().empty()) << "no rebuild";
}

TEST(FadingNetworkController, AQuietNetworkTakesANewLayoutAtOnceAtFullGain)
{
    RecordingNetwork net;
    FadingNetworkController controller(44100.0f, &net);
    controller.setNetworkQuiet(true);
    net.takeCalls();
    controller.setRoomSize(50.0f);
    // Everything happens inside the setter, without a tick. The last gain change has a ramp of 0
    // instead of 882, because a network reported as quiet has no sound that would need a fade.
    EXPECT_EQ(net.takeCalls(),
              (std::vector<std::string>{"configure", "setGains 0", "setCoefficients 0", "setGains 0"}));
    EXPECT_EQ(net.bufferLength, 4421);
    EXPECT_GT(net.inputGain, 0.0f);
    EXPECT_EQ(net.outputGain, 1.0f);
    EXPECT_EQ(controller.getFadeCountdown(), 0);
    EXPECT_TRUE(controller.isClearing()) << "the lead for the first sub-block only";
    EXPECT_LT(net.clearedSamples, 4421);
}

TEST(FadingNetworkController, DiffusionGlidesToItsTargetWithoutACorner)
{
    RecordingNetwork net;
    FadingNetworkController controller(44100.0f, &net);
    controller.setDiffusion(10.0f);
    const float from = net.diffusion;
    EXPECT_FALSE(controller.isDiffusionMoving()) << "the first value at once";
    controller.setDiffusion(20000.0f);
    EXPECT_EQ(net.diffusion, from);
    ASSERT_TRUE(controller.isDiffusionMoving());

    const int length = static_cast<int>(FadingNetworkController::kDiffusionRampSeconds * 44100.0);
    const int step = FadingNetworkController::kDiffusionStepFrames;
    std::vector<float> path{from};
    while (controller.isDiffusionMoving()) {
        controller.advanceDiffusion(step);
        path.push_back(net.diffusion);
    }
    // A plain controller sets the coefficient without a glide and so supplies the exact target. It
    // shares the recorder and overwrites its state, so it may only be created once the path has
    // been collected.
    NetworkController plain(44100.0f, &net);
    plain.setDiffusion(20000.0f);
    const float to = net.diffusion;
    EXPECT_EQ(path.back(), to) << "lands exactly";
    // The number of steps is the ramp length divided by the step size, rounded up, so a shorter
    // last step must still land on the target.
    EXPECT_EQ(static_cast<int>(path.size()) - 1, (length + step - 1) / step);
    // Small steps, smallest at the ends: no step is a click.
    const float span = std::fabs(to - from);
    float largest = 0.0f;
    for (size_t i = 1; i < path.size(); ++i)
        largest = std::max(largest, std::fabs(path[i] - path[i - 1]));
    // The bounds describe an S-shaped path: at most 2 % of the way in one step, and far less in
    // the first and the last, where a sudden start or stop would be heard.
    EXPECT_LT(largest, span * 0.02f);
    EXPECT_LT(std::fabs(path[1] - path[0]), span * 1e-4f);
    EXPECT_LT(std::fabs(path[path.size() - 1] - path[path.size() - 2]), span * 1e-3f);
}

TEST(FadingNetworkController, FiltersDesignedInSharesMatchADesignAtOnce)
{
    // A decay value that moves while the shares are designed must not leave
    // some taps with the old one.
    struct Case {
        const char* name;
        int efficiency;
        int timeChangeAfterTicks; // -1: none
    };
    const Case cases[] = {
        {"all taps, no change", 64, -1},
        {"all taps, Time moves after the first share", 64, 2},
        {"all taps, Time moves before the last share", 64, FadingNetworkController::kDesignShares},
        {"an odd share size", 3, -1},
        {"one pair", 1, 1},
    };
    for (const Case& c : cases) {
        RecordingNetwork net;
        FadingNetworkController controller(44100.0f, &net);
        controller.setEfficiency(c.efficiency);
        controller.setHighTimeMult(1.7f);
        controller.setLowTimeMult(1.3f);
        controller.flushPendingRebuild();
        // Lets the first layout fade in, so that the new seed starts its fade-out at once and the
        // next 882 frames complete it.
        controller.tick(882);
        controller.setSeed(7);
        controller.tick(882);
        ASSERT_TRUE(controller.isTakingOver()) << c.name;
        for (int ticks = 0; controller.isTakingOver() && ticks < 100; ++ticks) {
            if (ticks == c.timeChangeAfterTicks)
                controller.setTime(700.0f);
            controller.tick(64);
        }
        ASSERT_FALSE(controller.isTakingOver()) << c.name;

        RecordingNetwork direct;
        FadingNetworkController reference(44100.0f, &direct);
        reference.setEfficiency(c.efficiency);
        reference.setHighTimeMult(1.7f);
        reference.setLowTimeMult(1.3f);
        reference.setSeed(7);
        if (c.timeChangeAfterTicks >= 0)
            reference.setTime(700.0f);
        // The reference designs its filters in one go from the final values. The comparisons are
        // exact, so a tap designed before Time moved and not designed again would be found.
        reference.flushPendingRebuild();
        ASSERT_EQ(net.positions, direct.positions) << c.name;
        EXPECT_EQ(net.gain1, direct.gain1) << c.name;
        EXPECT_EQ(net.zero1, direct.zero1) << c.name;
        EXPECT_EQ(net.pole1, direct.pole1) << c.name;
        EXPECT_EQ(net.gain2, direct.gain2) << c.name;
        EXPECT_EQ(net.zero2, direct.zero2) << c.name;
        EXPECT_EQ(net.pole2, direct.pole2) << c.name;
        // The moved Time must be part of the design itself. A ramp other than 0 would mean that
        // the network first got outdated filters and then glided to the right ones.
        EXPECT_EQ(net.coefRamp, 0) << c.name;
        EXPECT_EQ(net.inputGain, direct.inputGain) << c.name;
    }
}

TEST(FadingNetworkController, HoldDefersLayoutChangesUntilReleased)
{
    RecordingNetwork net;
    FadingNetworkController controller(44100.0f, &net);
    controller.setHold(true);
    net.takeCalls();
    controller.setRoomSize(100.0f);
    controller.setEfficiency(16);
    controller.tick(10000);
    controller.flushPendingRebuild();
    // Neither the passing of time nor an explicit flush may replace the layout during hold,
    // because that would end the held tail.
    EXPECT_TRUE(net.takeCalls().empty());
    EXPECT_TRUE(controller.isRebuildPending());

    controller.setHold(false);
    // The first two calls leave hold with the normal gains; the third starts the fade-out for the
    // deferred change right away. The last call wins, so the input gain already aims at 0.
    EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"setCoefficients 882", "setGains 882", "setGains 882"}));
    EXPECT_EQ(net.inputGain, 0.0f) << "fading out";
    EXPECT_FALSE(controller.isRebuildPending());
    controller.tick(882);
    finishTakeOver(controller);
    EXPECT_EQ(net.takeCalls(), kTakeOverCalls);
    EXPECT_EQ(net.numTaps, 32);
    EXPECT_GT(net.inputGain, 0.0f);
}

TEST(FadingNetworkController, ReleasingHoldBeforeADeferredTapCountChangeFiltersTheTapsInForce)
{
    RecordingNetwork net;
    FadingNetworkController controller(44100.0f, &net);
    controller.setLowTimeMult(1.0f);
    controller.setHighTimeMult(1.0f);
    controller.setTime(1000.0f);
    controller.setRoomSize(192.0f);
    // A long layout first leaves its positions behind, far past the end of
    // the shorter buffer that follows.
    controller.setEfficiency(64);
    controller.flushPendingRebuild();
    controller.setEfficiency(8);
    controller.flushPendingRebuild();
    controller.tick(882); // faded in
    controller.setHold(true);
    controller.setEfficiency(64);
    net.takeCalls();

    // The requested count is already 128 taps while 16 are in force. The release has to work out
    // its filters from the layout in force, since sizing them by the request would pair these taps
    // with positions left behind by the long layout.
    controller.setHold(false);
    EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"setCoefficients 882", "setGains 882", "setGains 882"}));
    ASSERT_EQ(net.numTaps, 16) << "the 16-tap layout plays on while it fades out";
    const double k = 1000.0 / (1000.0 * 44100.0);
    for (int i = 0; i < net.numTaps; ++i) {
        const Feeder f = feederOf(net, i);
        const size_t j = static_cast<size_t>(f.tap);
        const double tapGain = std::sqrt(std::sqrt(0.5) * std::pow(0.001, (f.distance + 1) * k));
        EXPECT_NEAR(net.gain1[j], tapGain, 1e-6) << "tap " << j;
        EXPECT_NEAR(net.gain2[j], -tapGain, 1e-6) << "tap " << j;
    }
    controller.tick(882);
    finishTakeOver(controller);
    EXPECT_EQ(net.numTaps, 128) << "then the deferred layout replaces it";
}

TEST(FadingNetworkController, ReleasingHoldWithoutPendingChangeDoesNotRebuild)
{
    RecordingNetwork net;
    FadingNetworkController controller(44100.0f, &net);
    controller.setHold(true);
    controller.setTime(300.0f);
    net.takeCalls();
    controller.setHold(false);
    // A Time change during hold needs new filters and gains only, so the release ramps to them and
    // the tail lives on.
    EXPECT_EQ(net.takeCalls(), (std::vector<std::string>{"setCoefficients 882", "setGains 882"}));
    EXPECT_EQ(controller.getFadeCountdown(), 0);
}

namespace {

// Runs a long tail through a layout change twice: `spread` lets the layout
// take over in tick and clear the buffer ahead of its taps over the next
// blocks; `whole` does the same but has its whole buffer cleared as the
// layout is configured. Any stale sample a tap read would show as a
// difference.
template <typename Network, typename... Args>
void expectSpreadClearMatchesWholeClear(Args... args)
{
    constexpr float kRate = 44100.0f;
    auto spreadNet = std::make_unique<Network>(args...);
    auto wholeNet = std::make_unique<Network>(args...);
    FadingNetworkController spread(kRate, spreadNet.get());
    FadingNetworkController whole(kRate, wholeNet.get());
    for (FadingNetworkController* c : {&spread, &whole}) {
        c->setEfficiency(16);
        c->setRoomSize(60.0f);
        c->setTime(4000.0f);
        c->setDiffusion(700.0f);
        c->flushPendingRebuild();
    }

    std::mt19937 generator(5);
    std::uniform_real_distribution<float> draw(-0.5f, 0.5f);
    // Uneven block sizes, none above the 64 the arrays hold, make the clearing stop and resume at
    // changing places. Both networks get the same blocks and the same noise.
    const int sizes[] = {64, 13, 1, 40, 64, 64, 7};
    float in[2][64], a[4][64], b[4][64];
    bool tookOver = false;
    for (int block = 0, at = 0; at < 3 * 44100; ++block) {
        const int m = sizes[block % 7];
        for (int i = 0; i < m; ++i) {
            in[0][i] = draw(generator);
            in[1][i] = draw(generator);
        }
        if (at >= 44100 && at - m < 44100) {
            spread.setRoomSize(90.0f);
            whole.setRoomSize(90.0f);
        }
        spreadNet->process(m, in[0], in[1], a[0], a[1], a[2], a[3]);
        wholeNet->process(m, in[0], in[1], b[0], b[1], b[2], b[3]);
        for (int c = 0; c < 4; ++c) {
            for (int i = 0; i < m; ++i)
                ASSERT_EQ(a[c][i], b[c][i]) << "output " << c << " frame " << at + i;
        }
        const bool wasClearing = spread.isClearing();
        spread.tick(m);
        whole.tick(m);
        // The layout has just been configured in both networks. Clearing the second one here,
        // before its next process call, leaves old samples in the first as the only possible
        // difference.
        if (!wasClearing && spread.isClearing()) {
            wholeNet->clear();
            tookOver = true;
        }
        at += m;
    }
    // Without a layout change both runs would match trivially, so the test insists that one took
    // place.
    EXPECT_TRUE(tookOver);
    EXPECT_FALSE(spread.isClearing()) << "clean within about Room Size / 2 ms";
}

} // namespace

TEST(FadingNetworkController, ClearingAheadOfTheTapsSoundsLikeClearingAtOnce)
{
    // The exact comparison is made for the plain network and for the SIMD one at the level
    // detected on the machine, because each kind has its own way of reading and clearing the
    // buffer.
    expectSpreadClearMatchesWholeClear<TapNetwork>();
    expectSpreadClearMatchesWholeClear<TapNetworkSimd>(TapNetworkSimd::detectSimdLevel());
}

TEST(FadingNetworkController, ALayoutChangeParksTheNetworkFromTheEndOfTheFadeOutToTheFadeIn)
{
    struct Case {
        const char* name;
        bool flushMidway;
    };
    for (const Case c : {Case{"fades in", false}, Case{"flushed during the take-over", true}}) {
        RecordingNetwork net;
        FadingNetworkController controller(44100.0f, &net);
        controller.setEfficiency(64);
        controller.flushPendingRebuild();
        controller.tick(882);
        controller.setRoomSize(50.0f);
        controller.tick(882); // the fade-out ends
        // After the fade-out the old layout gives only silence, so running it while the new one is
        // prepared would be wasted time.
        EXPECT_TRUE(net.parked) << c.name << ": the silent old layout still runs";
        net.takeCalls();
        controller.tick(64); // the layout is worked out
        EXPECT_TRUE(net.takeCalls().empty()) << c.name;
        controller.tick(64);
        ASSERT_EQ(net.takeCalls(), (std::vector<std::string>{"configure"})) << c.name;
        EXPECT_TRUE(net.parked) << c.name;
        const long long clearedAtConfigure = net.clearedSamples;
        int ticks = 0;
        while (controller.isTakingOver() && ticks < 100) {
            // Three ticks into the filter design a flush has to finish the job and unpark the
            // network; otherwise it would stay parked and mute.
            if (c.flushMidway && ticks == 3) {
                controller.flushPendingRebuild();
                break;
            }
            EXPECT_TRUE(net.parked) << c.name << " tick " << ticks;
            controller.tick(64);
            ++ticks;
        }
        EXPECT_FALSE(net.parked) << c.name;
        EXPECT_FALSE(controller.isTakingOver()) << c.name;
        if (!c.flushMidway) {
            // Before it runs again every tap's first sub-block is clean: the
            // lead ahead of each tap, or as far as the tap ahead of it.
            long long lead = 0;
            for (int i = 0; i < net.numTaps; ++i)
                lead += std::min(feederOf(net, i).distance, FadingNetworkController::kClearLeadFrames);
            // The total at the unpark minus the total at the configure is what this take-over
            // cleared before running. More than the lead is allowed, less would let a tap read old
            // samples.
            EXPECT_GE(net.clearedWhenUnparked - clearedAtConfigure, lead) << c.name;
        }
    }
}

namespace {

// A network in force and a spare on the same buffer, with a tail ringing.
struct Pair {
    RecordingNetwork first, second;
    // Declared after the two recorders because members are built in order and the controller's
    // constructor already calls into its network. It is also destroyed before them.
    FadingNetworkController controller;

    explicit Pair(float rate) : controller(rate, &first, &second)
    {
        controller.setTime(2000.0f);
        controller.setEfficiency(64);
    }

    // The layout built at once, as after a resume, and past its fade-in.
    void buildAtOnce()
    {
        // A flush alone leaves the layout in its fade-in, during which a further change would have
        // to wait. The ticks run until nothing moves or clears any more, with a cap against a
        // hang.
        controller.flushPendingRebuild();
        for (int ticks = 0; (controller.isLayoutChanging() || controller.isClearing()) && ticks < 1000; ++ticks)
            controller.tick(64);
    }

    // The network the controller does not give the input to.
    RecordingNetwork& otherThan(const ReverbNetwork* net) { return net == &first ? second : first; }

    // Ticks until the take-over under way has crossed over.
    void tickUntilCrossedOver()
    {
        for (int ticks = 0; controller.isTakingOver() && ticks < 100; ++ticks)
            controller.tick(64);
        // A failed assertion leaves only this helper; the calling test goes on and reports its own
        // failures as well.
        ASSERT_FALSE(controller.isTakingOver());
    }
};

// Whether two layouts' stretches of the shared buffer keep apart and inside it.
bool apart(const RecordingNetwork& a, const RecordingNetwork& b)
{
    // Each stretch runs from its offset up to, but not including, offset plus length, so two
    // layouts may touch without sharing a sample.
    const auto end = [](const RecordingNetwork& n) { return n.bufferOffset + n.bufferLength; };
    return end(a) <= kMaxBufferFloats && end(b) <= kMaxBufferFloats &&
           (end(a) <= b.bufferOffset || end(b) <= a.bufferOffset);
}

} // namespace

TEST(FadingNetworkController, BesideASpareALayoutChangeRingsTheOldLayoutOutInsteadOfFadingIt)
{
    Pair p(44100.0f);
    p.controller.setRoomSize(192.0f);
    p.controller.setDiffusion(3000.0f);
    p.buildAtOnce();
    // The build may end on either recorder, so the one in force is found by its 128 taps, and the
    // next line confirms the choice.
    RecordingNetwork& old = p.first.numTaps == 128 ? p.first : p.second;
    ASSERT_EQ(p.controller.currentNetwork(), &old);
    old.takeCalls();
    p.controller.setRoomSize(150.0f);
    // The old layout keeps its input, gains and coefficients while the new is prepared.
    EXPECT_TRUE(old.takeCalls().empty());
    EXPECT_EQ(p.controller.outgoingNetwork(), &old);
    RecordingNetwork& incoming = p.otherThan(&old);
    EXPECT_EQ(p.controller.currentNetwork(), &incoming);
    p.tickUntilCrossedOver();
    EXPECT_FALSE(incoming.parked);
    EXPECT_TRUE(apart(old, incoming));
    // The input crosses over within 20 ms; the old output stays up.
    EXPECT_EQ(old.takeCalls(), (std::vector<std::string>{"setGains 882"}));
    EXPECT_EQ(old.inputGain, 0.0f);
    EXPECT_EQ(old.outputGain, 1.0f);
    EXPECT_GT(incoming.inputGain, 0.0f);
    EXPECT_EQ(incoming.diffusion, old.diffusion) << "the spare takes the all-pass coefficient in force";
    EXPECT_FLOAT_EQ(p.controller.outgoingSpanMs(), 2000.0f);
    // It rings for its decay time, then fades out and is parked.
    for (int frames = 0; frames < 44100 * 2; frames += 64) {
        // Two seconds is the decay time in force; through all of it the old network has to stay
        // the outgoing one. Only then does the loop below allow about 145 ms for its fade and
        // release.
        p.controller.tick(64);
        ASSERT_EQ(p.controller.outgoingNetwork(), &old) << frames;
    }
    for (int ticks = 0; p.controller.outgoingNetwork() != nullptr && ticks < 100; ++ticks)
        p.controller.tick(64);
    EXPECT_EQ(p.controller.outgoingNetwork(), nullptr);
    EXPECT_TRUE(old.parked);
    EXPECT_EQ(old.outputGain, 0.0f);
}

TEST(FadingNetworkController, BesideASpareChangesWhileTwoLayoutsRingWaitAndReplaceTheOutgoingOne)
{
    Pair p(44100.0f);
    p.buildAtOnce();
    p.controller.setRoomSize(100.0f);
    p.tickUntilCrossedOver();
    // These names tell the roles of the moment, outgoing and incoming, and need not match the
    // members p.first and p.second.
    const ReverbNetwork* first = p.controller.outgoingNetwork();
    const ReverbNetwork* second = p.controller.currentNetwork();
    // A control that keeps moving: at most the two layouts, the newest
    // change built once the outgoing has rung its share and faded.
    int handovers = 0;
    // Time 2 s: the outgoing layout rings this long before a waiting change lets it go.
    const double ringSeconds = std::clamp(2.0 * FadingNetworkController::kOutgoingRingShare,
                                          FadingNetworkController::kMinOutgoingRingSeconds,
                                          FadingNetworkController::kMaxOutgoingRingSeconds);
    const int ring = static_cast<int>(44100 * ringSeconds);
    for (int frames = 0; frames < ring; frames += 64) {
        // The value moves a little with each block, so a new request is waiting almost throughout.
        // The network in force must still not change before the outgoing one has had its ringing
        // time.
        p.controller.setRoomSize(100.0f + static_cast<float>(frames) * 0.001f);
        p.controller.tick(64);
        EXPECT_EQ(p.controller.currentNetwork(), second) << frames;
    }
    for (int frames = 0; frames < 44100 / 2; frames += 64) {
        p.controller.setRoomSize(120.0f + static_cast<float>(frames) * 0.001f);
        // The roles have swapped once the former current network is outgoing and the take-over is
        // done. The check on the count makes this register only the first time, since the
        // condition stays true for many blocks.
        if (p.controller.outgoingNetwork() == second && !p.controller.isTakingOver() && handovers == 0) {
            ++handovers;
            EXPECT_EQ(p.controller.currentNetwork(), first) << "the parked network comes back as the incoming";
            EXPECT_TRUE(apart(p.first, p.second));
        }
        p.controller.tick(64);
    }
    EXPECT_EQ(handovers, 1);
}

TEST(FadingNetworkController, ATakeOverClearsTheLeadAShareOfTheTapsAtATime)
{
    // 128 taps, a large room: the lead ahead of every tap is 8 K floats
    // scattered over the buffer, several trips to memory too many for one
    // sub-block beside a ringing network. It goes a share of the taps per
    // filter tick: seven of them alone, five in a handover, whose layout
    // takes two more ticks of its own.
    struct Case {
        const char* name;
        bool spare;
        int filterTicks;
    };
    const Case cases[] = {{"handover", true, 5}, {"fade-out and in", false, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool spare = c.spare;
        // The taps per tick are rounded up: 128 over 5 ticks is 26, over 7 ticks 19. Each accounts
        // for at most kClearLeadFrames samples, less where the next tap is closer.
        const int perTick = (128 + c.filterTicks - 1) / c.filterTicks * FadingNetworkController::kClearLeadFrames;
        RecordingNetwork first, second;
        FadingNetworkController controller(44100.0f, &first, spare ? &second : nullptr);
        controller.setTime(2000.0f);
        controller.setEfficiency(64);
        controller.setRoomSize(192.0f);
        controller.flushPendingRebuild();
        for (int ticks = 0; (controller.isLayoutChanging() || controller.isClearing()) && ticks < 1000; ++ticks)
            controller.tick(64);
        ASSERT_FALSE(controller.isClearing());
        controller.setRoomSize(150.0f);
        ASSERT_EQ(controller.isHandingOver(), spare);
        RecordingNetwork& incoming = spare && controller.currentNetwork() == &second ? second : first;
        long long before = incoming.clearedSamples;
        long long largest = 0;
        int ticks = 0;
        // Without a spare the fade-out comes first, and with one the layout work, so this waits
        // until the incoming network is parked within a take-over.
        for (; !(controller.isTakingOver() && incoming.parked) && ticks < 100; ++ticks)
            controller.tick(64);
        before = incoming.clearedSamples;
        for (; controller.isTakingOver() && ticks < 200; ++ticks) {
            controller.tick(64);
            // The tick that ends the take-over is left out of the maximum; its clearing is still
            // covered by the total checked below.
            if (controller.isTakingOver())
                largest = std::max(largest, incoming.clearedSamples - before);
            before = incoming.clearedSamples;
        }
        ASSERT_FALSE(controller.isTakingOver());
        ASSERT_FALSE(incoming.parked);
        EXPECT_LE(largest, perTick);
        EXPECT_GT(largest, 0);
        // All of it by the time the network runs.
        long long lead = 0;
        for (int i = 0; i < incoming.numTaps; ++i)
            lead += std::min(feederOf(incoming, i).distance, FadingNetworkController::kClearLeadFrames);
        // This can be an equality because the flush cleared the first layout through clear(),
        // which the recorder does not add to its count. The total therefore holds the lead of this
        // take-over and nothing else.
        EXPECT_EQ(incoming.clearedWhenUnparked, lead);
    }
}

TEST(FadingNetworkController, BesideASpareHoldDefersAChangeUntilReleased)
{
    Pair p(44100.0f);
    p.buildAtOnce();
    p.controller.setHold(true);
    p.controller.setRoomSize(100.0f);
    p.controller.tick(64);
    EXPECT_TRUE(p.controller.isRebuildPending());
    EXPECT_FALSE(p.controller.isHandingOver());
    p.controller.setHold(false);
    // The release itself starts the handover, without waiting for a tick or another change.
    EXPECT_TRUE(p.controller.isHandingOver()) << "released, the change hands over";
}

TEST(FadingNetworkController, LayoutsTooLargeToShareTheBufferFadeOutAndIn)
{
    struct Case {
        float rate, from, to;
        bool handsOver;
    };
    // Two layouts can ring side by side only if both lengths fit the 4718592 floats together. At
    // 96000 Hz and 192 ms each is 2359303, and twice that is 4718606, 14 too many. At 180 ms the
    // second shrinks to about 2.21 M and the pair fits.
    const Case cases[] = {
        {192000.0f, 192.0f, 180.0f, false}, // 4.7 M and 4.4 M floats
        {96000.0f, 192.0f, 192.0f, false},  // twice 2.36 M (another seed): just too many
        {96000.0f, 192.0f, 180.0f, true},   // 2.36 M and 2.21 M
        {192000.0f, 90.0f, 80.0f, true},
    };
    for (const Case& c : cases) {
        Pair p(c.rate);
        p.controller.setRoomSize(c.from);
        p.buildAtOnce();
        RecordingNetwork& inForce = p.first.numTaps == 128 ? p.first : p.second;
        // With the Room Size unchanged a different seed is needed to ask for a new layout at all;
        // it moves the taps but keeps the length.
        if (c.to == c.from)
            p.controller.setSeed(2000);
        else
            p.controller.setRoomSize(c.to);
        const std::string what = std::to_string(c.rate) + " Hz, " + std::to_string(c.to) + " ms";
        EXPECT_EQ(p.controller.isHandingOver(), c.handsOver) << what;
        if (!c.handsOver) {
            // A running countdown and a silenced output show the fall back to fading, which needs
            // the buffer for one layout at a time only.
            EXPECT_GT(p.controller.getFadeCountdown(), 0) << what;
            EXPECT_EQ(inForce.outputGain, 0.0f) << what << ": fading out";
            continue;
        }
        p.tickUntilCrossedOver();
        EXPECT_TRUE(apart(p.first, p.second)) << what;
    }
}

TEST(FadingNetworkController, BesideASpareAResumeEndsAHandoverWhereverItIs)
{
    // While the new layout is prepared, and while the old one rings out beside it.
    for (int ticks : {2, 40}) {
        // After 2 ticks the new layout is still being prepared. After 40, which is 2560 frames or
        // about 58 ms, it has taken over, and the old one is early in its 2 s of ringing.
        Pair p(44100.0f);
        p.buildAtOnce();
        p.controller.setRoomSize(100.0f);
        for (int t = 0; t < ticks; ++t)
            p.controller.tick(64);
        ASSERT_TRUE(p.controller.isHandingOver()) << ticks;
        // What the end of a resume does.
        p.controller.flushPendingRebuild();
        p.controller.clearTail();
        p.controller.settle();
        EXPECT_FALSE(p.controller.isHandingOver()) << ticks;
        EXPECT_EQ(p.controller.outgoingNetwork(), nullptr) << ticks;
        // Looked up only after the three calls, since which recorder carries the layout in force
        // depends on how far the handover had got.
        RecordingNetwork& current = p.controller.currentNetwork() == &p.first ? p.first : p.second;
        RecordingNetwork& spare = p.otherThan(&current);
        EXPECT_TRUE(spare.parked) << ticks;
        // The spare must end up parked and with both gains at 0, so that nothing of the old tail
        // is heard when it is next brought in.
        EXPECT_EQ(spare.inputGain, 0.0f) << ticks;
        EXPECT_EQ(spare.outputGain, 0.0f) << ticks;
        EXPECT_FALSE(current.parked) << ticks;
        EXPECT_GT(current.inputGain, 0.0f) << ticks;
        EXPECT_EQ(p.controller.getRoomSize(), 100.0f);
    }
}
