// A Time drop scales what the lines hold while the taps run on: the scaling must keep ahead of
// every tap whatever the calls' lengths, or old content reaches the output unscaled.

#include "engine/TapNetwork.h"
#include "engine/TapNetworkSimd.h"
#include "tests/engine/NetworkLayouts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// What the tap at each position reads over the next samples: the stretch up to the next tap
// above it in the buffer, round the end.
std::vector<int> lineLengths(const std::vector<int>& positions, int bufferLength)
{
    std::vector<int> sorted = positions;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> lengths;
    for (int p : positions) {
        const auto above = std::upper_bound(sorted.begin(), sorted.end(), p);
        lengths.push_back(above == sorted.end() ? sorted.front() + bufferLength - p : *above - p);
    }
    return lengths;
}

TEST(TapNetworkLineScaling, LinesScaledToNothingPlayNothingFromTheFirstSampleWhateverTheCalls)
{
    std::mt19937 rng(7);
    NetworkLayout l;
    l.numTaps = 16;
    l.bufferLength = 20011;
    l.positions = randomPositions(l.numTaps, l.bufferLength, rng);
    addStableCoefficients(l, rng);
    const std::vector<int> lengths = lineLengths(l.positions, l.bufferLength);
    const std::vector<float> none(static_cast<size_t>(l.numTaps), 0.0f);
    const auto in = noise(30000, 3);
    const std::vector<float> silence(4096, 0.0f);
    std::vector<float> out[4];
    for (auto& o : out)
        o.assign(4096, 0.0f);

    for (const bool vector : {false, true}) {
        for (const int call : {1, 7, 64, 256, 4096}) {
            std::unique_ptr<TapNetwork> net = vector
                                                  ? std::make_unique<TapNetworkSimd>(TapNetworkSimd::detectSimdLevel())
                                                  : std::make_unique<TapNetwork>();
            applyLayout(*net, l, 0.5f, 1.0f);
            for (size_t at = 0; at < in.size(); at += 500)
                net->process(500, in.data() + at, in.data() + at, out[0].data(), out[1].data(), out[2].data(),
                             out[3].data());
            ASSERT_NE(out[0][499], 0.0f) << "the lines hold a tail";
            ASSERT_TRUE(net->scaleLines(none.data(), lengths.data(), 0));
            EXPECT_FALSE(net->scaleLines(none.data(), lengths.data(), 0)) << "one scaling at a time";
            // Silence in: the scaled lines are all the network plays, for a buffer's length.
            double loudest = 0.0;
            for (int done = 0; done < l.bufferLength; done += call) {
                net->process(call, silence.data(), silence.data(), out[0].data(), out[1].data(), out[2].data(),
                             out[3].data());
                for (const auto& o : out)
                    for (int i = 0; i < call; ++i)
                        loudest = std::max(loudest, static_cast<double>(std::fabs(o[static_cast<size_t>(i)])));
            }
            EXPECT_EQ(loudest, 0.0) << (vector ? "vector network" : "plain network") << ", calls of " << call;
        }
    }
}

} // namespace
